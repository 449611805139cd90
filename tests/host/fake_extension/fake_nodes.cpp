// FakeNode and FakeLegacyNode (Node): engine virtuals through get_virtual_call_data_func and
// call_virtual_with_data_func, or through get_virtual_func; a "label" property names each node
// in the event log.
#include <cstring>

#include "fake_register.h"

namespace fake {

namespace {

// label stays empty until set_label runs, so earlier events begin with the colon, as in ":_ready".
struct NodeData {
  qgd_object_ptr owner;
  std::string label;
};

NodeData *node(qgd_class_instance_ptr instance) {
  return static_cast<NodeData *>(instance);
}

// The order is fixed: legacy_virtual and legacy_get_virtual use positions in this table, so a new
// name needs its own index there.
const char *const kVirtuals[] = {"_process", "_ready", "_enter_tree", "_exit_tree"};

// Returns the table's own pointer rather than the converted text, which dies with this function.
// The result can therefore be kept as call data. Null means the name is not one of ours.
const char *known_virtual(qgd_const_string_name_ptr name) {
  std::string text = name_text(name);
  for (const char *v : kVirtuals) {
    if (text == v) return v;
  }
  return nullptr;
}

void run_virtual(NodeData *n, const char *which, const qgd_const_type_ptr *args) {
  if (std::strcmp(which, "_process") == 0) {
    // Only _process has an argument to read, a double. Label "a" with 0.5 logs
    // a:_process:0.500000, as std::to_string prints six decimals.
    const double delta = *static_cast<const double *>(args[0]);
    record(n->label + ":_process:" + std::to_string(delta));
  } else {
    record(n->label + ":" + which);
  }
}

qgd_object_ptr create(void *class_userdata, qgd_bool notify) {
  Name base("Node"), own(static_cast<const char *>(class_userdata));
  qgd_object_ptr object = api().classdb_construct_object2(base.ptr());
  auto *data = new NodeData{object, ""};
  api().object_set_instance(object, own.ptr(), data);
  // on_notification reads the label from the NodeData, so the instance has to be attached by now.
  if (notify) callp(object, "notification", {Var(std::int64_t{QGD_NOTIFICATION_POSTINITIALIZE})});
  return object;
}

void free_instance(void *, qgd_class_instance_ptr instance) {
  // The label is read before the delete below releases it.
  record("free:" + node(instance)->label);
  counters().instances_freed++;
  delete node(instance);
}

void on_notification(qgd_class_instance_ptr instance, int32_t what, qgd_bool reversed) {
  if (what == QGD_NOTIFICATION_PROCESS || what == QGD_NOTIFICATION_INTERNAL_PROCESS) return;  // too chatty
  record(node(instance)->label + ":n" + std::to_string(what) + (reversed ? ":reversed" : ""));
}

// Null tells the engine that the class does not implement this virtual. Otherwise the pointer
// comes back as data in call_virtual_with_data, which then needs no name lookup per call.
void *virtual_call_data(void *, qgd_const_string_name_ptr name, uint32_t) {
  return const_cast<char *>(known_virtual(name));
}

void call_virtual_with_data(qgd_class_instance_ptr instance, qgd_const_string_name_ptr, void *data,
                            const qgd_const_type_ptr *args, qgd_type_ptr) {
  run_virtual(node(instance), static_cast<const char *>(data), args);
}

// get_virtual_func can return only a bare function, with no data beside it. Each virtual therefore
// needs a function of its own, and the template index takes the place of the call data.
template <int Index>
void legacy_virtual(qgd_class_instance_ptr instance, const qgd_const_type_ptr *args, qgd_type_ptr) {
  run_virtual(node(instance), kVirtuals[Index], args);
}

qgd_class_call_virtual_fn legacy_get_virtual(void *, qgd_const_string_name_ptr name, uint32_t) {
  const char *which = known_virtual(name);
  if (!which) return nullptr;
  if (std::strcmp(which, "_process") == 0) return &legacy_virtual<0>;
  if (std::strcmp(which, "_ready") == 0) return &legacy_virtual<1>;
  if (std::strcmp(which, "_enter_tree") == 0) return &legacy_virtual<2>;
  // Only _exit_tree can be left here, because known_virtual lets just the four table names
  // through.
  return &legacy_virtual<3>;
}

void set_label_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *args, qgd_int argc,
                    qgd_variant_ptr, qgd_call_error *error) {
  if (argc != 1) {
    *error = {argc < 1 ? QGD_CALL_ERROR_TOO_FEW_ARGUMENTS : QGD_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 1};
    return;
  }
  node(instance)->label = Var::copy_of(args[0]).text();
}

void get_label_call(void *, qgd_class_instance_ptr instance, const qgd_const_variant_ptr *, qgd_int,
                    qgd_variant_ptr r_return, qgd_call_error *) {
  set_return(r_return, Var(std::string_view(node(instance)->label)));
}

void register_node_class(const char *cls, bool legacy) {
  qgd_class_creation_info4 info{};
  info.is_exposed = 1;
  info.notification_func = &on_notification;
  info.create_instance_func = &create;
  info.free_instance_func = &free_instance;
  // Exactly one of the two routes is filled in; the other stays null from the initialization
  // above.
  if (legacy) {
    info.get_virtual_func = &legacy_get_virtual;
  } else {
    info.get_virtual_call_data_func = &virtual_call_data;
    info.call_virtual_with_data_func = &call_virtual_with_data;
  }
  // create receives this pointer later, so cls must outlive the registration; both callers pass
  // literals.
  info.class_userdata = const_cast<char *>(cls);
  add_class(cls, "Node", info);
  add_method(cls, {"set_label",
                   &set_label_call,
                   nullptr,
                   QGD_METHOD_FLAG_NORMAL,
                   std::nullopt,
                   {{QGD_TYPE_STRING, "label"}},
                   {}});
  add_method(cls, {"get_label",
                   &get_label_call,
                   nullptr,
                   QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST,
                   PropDef{QGD_TYPE_STRING, ""},
                   {},
                   {}});
  add_property(cls, {QGD_TYPE_STRING, "label"}, "set_label", "get_label");
}

}  // namespace

// The two classes differ only in how virtuals are found. Both end in run_virtual, so the same
// label and virtual give the same log line.
void register_node_classes() {
  register_node_class("FakeNode", false);
  register_node_class("FakeLegacyNode", true);
}

}  // namespace fake
