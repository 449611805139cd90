extends SceneTree
# Prints what the engine's ClassDB says about each class named in res://classes.txt (the
# project's engine_classes.txt: one class a line, # starts a comment): one line "CLASS <json>"
# per class, then "DONE <count>".
# Run by tests/conformance/make_engine_classdb.py, which gathers the lines into
# engine_classdb.json. Every list is the class's own (no inheritance).
#
# Values (defaults, property values) are {"type": <Variant type>, "str": str(value)}. Property
# values come from the engine singleton of that name when there is one, else from a fresh
# instance (ClassDB's own default-value instance). A release build keeps no argument names for
# most methods: those come back empty.

const SKIPPED_USAGE := PROPERTY_USAGE_CATEGORY | PROPERTY_USAGE_GROUP | PROPERTY_USAGE_SUBGROUP


func _value(v) -> Dictionary:
	return {"type": typeof(v), "str": str(v)}


func _prop(p: Dictionary) -> Dictionary:
	return {
		"name": str(p.get("name", "")),
		"type": int(p.get("type", 0)),
		"class_name": str(p.get("class_name", "")),
		"hint": int(p.get("hint", 0)),
		"hint_string": str(p.get("hint_string", "")),
		"usage": int(p.get("usage", 0)),
	}


func _method(m: Dictionary) -> Dictionary:
	var args := []
	for a in m.get("args", []):
		args.append(_prop(a))
	var defaults := []
	for d in m.get("default_args", []):
		defaults.append(_value(d))
	return {
		"name": str(m.get("name", "")),
		"flags": int(m.get("flags", 0)),
		"return": _prop(m.get("return", {})),
		"args": args,
		"defaults": defaults,
	}


func _class(c: String) -> Dictionary:
	var out := {
		"name": c,
		"parent": str(ClassDB.get_parent_class(c)),
		"instantiable": ClassDB.can_instantiate(c),
		"singleton": Engine.has_singleton(c),
	}
	var methods := []
	for m in ClassDB.class_get_method_list(c, true):
		methods.append(_method(m))
	out["methods"] = methods

	var holder: Object = Engine.get_singleton(c) if Engine.has_singleton(c) else null
	var properties := []
	for p in ClassDB.class_get_property_list(c, true):
		if int(p.get("usage", 0)) & SKIPPED_USAGE:
			continue
		var entry := _prop(p)
		var value = holder.get(p.name) if holder else ClassDB.class_get_property_default_value(c, p.name)
		entry["value"] = _value(value)
		properties.append(entry)
	out["properties"] = properties

	var signals := []
	for s in ClassDB.class_get_signal_list(c, true):
		signals.append(_method(s))
	out["signals"] = signals

	var constants := []
	for k in ClassDB.class_get_integer_constant_list(c, true):
		constants.append({
			"name": k,
			"value": ClassDB.class_get_integer_constant(c, k),
			"enum": str(ClassDB.class_get_integer_constant_enum(c, k, true)),
		})
	out["constants"] = constants

	var enums := []
	for e in ClassDB.class_get_enum_list(c, true):
		enums.append({
			"name": e,
			"constants": Array(ClassDB.class_get_enum_constants(c, e, true)),
			"bitfield": ClassDB.is_class_enum_bitfield(c, e, true),
		})
	out["enums"] = enums
	return out


func _initialize() -> void:
	var list := FileAccess.get_file_as_string("res://classes.txt")
	var count := 0
	for line in list.split("\n"):
		var c := line.get_slice("#", 0).strip_edges()
		if c.is_empty():
			continue
		if not ClassDB.class_exists(c):
			print("MISSING ", c)
			continue
		print("CLASS ", JSON.stringify(_class(c), "", false))
		count += 1
	print("DONE ", count)
	quit(0)
