extends SceneTree
# Engine.register_singleton of a taken name, and a registered object that is freed. Run with
# python3 <engine-oracle>/run_probe.py tests/conformance/probes/engine_singletons.gd
# 4.6 prints: ERROR "Singleton already registered: 'JobTrace'." (core/core_bind.cpp),
# first_stays = true, has_after_unregister = false, has_after_free = true.

func _initialize():
	var a = Object.new()
	var b = Object.new()
	Engine.register_singleton(&"JobTrace", a)
	Engine.register_singleton(&"JobTrace", b)
	print("first_stays = ", Engine.get_singleton(&"JobTrace") == a)
	Engine.unregister_singleton(&"JobTrace")
	print("has_after_unregister = ", Engine.has_singleton(&"JobTrace"))
	Engine.register_singleton(&"Other", b)
	b.free()
	print("has_after_free = ", Engine.has_singleton(&"Other"))
	a.free()
	quit(0)
