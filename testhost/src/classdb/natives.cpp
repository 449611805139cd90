/*
 * Runs each native class's definition function in one fixed sequence, Object first and the
 * rendering classes last, so bases exist before classes that build on them.
 */
#include "classdb/natives.h"

#include "rendering/classes.h"

namespace qjhost::detail {

void define_native_classes() {
  define_object_class();
  define_ref_counted_class();
  define_resource_classes();
  define_node_class();
  define_scene_tree_class();
  define_engine_class();
  define_classdb_class();
  define_thread_class();
  define_worker_thread_pool_class();
  define_performance_class();
  define_time_class();
  define_rendering_classes();
}

}  // namespace qjhost::detail
