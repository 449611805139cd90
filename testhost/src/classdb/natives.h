// The native classes of the host, defined once per process in dependency order.
#pragma once

namespace qjhost::detail {

void define_native_classes();

// Each native class's definition lives beside its C++ class.
void define_object_class();
void define_ref_counted_class();
void define_resource_classes();  // Resource, Script
void define_node_class();
void define_scene_tree_class();  // MainLoop, SceneTree
void define_engine_class();
void define_classdb_class();
void define_thread_class();
void define_worker_thread_pool_class();
void define_performance_class();
void define_time_class();

}  // namespace qjhost::detail
