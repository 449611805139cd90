extends SceneTree
# A freed object passed to a native method, by a typed (validated) call and by Object.call. Run
# with python3 <engine-oracle>/run_probe.py tests/conformance/probes/freed_object_arguments.gd
# 4.6 prints: typed = false, called = false, children = 0, the ERROR 'Required object "rp_node"
# is null.' once and 'Required object "rp_child" is null.' twice, once for each add_child
# (scene/main/node.cpp): on both paths the method receives null.

func _initialize():
	var n := Node.new()
	var c: Node = Node.new()
	c.free()
	print("typed = ", n.is_ancestor_of(c))
	print("called = ", n.call("is_ancestor_of", c))
	n.add_child(c)
	n.call("add_child", c)
	print("children = ", n.get_child_count())
	n.free()
	quit()
