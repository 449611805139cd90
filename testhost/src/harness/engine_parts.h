// Helpers of the Engine shared by its source files.
#pragma once

#include <cstddef>
#include <string_view>

namespace qjhost::detail {

struct HostState;
class Object;

// An engine-owned singleton object of a native class, registered under the class's name.
Object *make_builtin_singleton(HostState &state, std::string_view class_name);

void ensure_tree(HostState &state);  // the SceneTree exists (its root not yet inside)
// The services beside the main loop (the worker pool): made with the Engine; at exit they
// first run out their work (after the main loop, before the extensions deinitialize), then
// stop. finish_services returns the number of tasks never waited for, each also a failure of
// the running test.
void install_services(HostState &state);
void idle_services(HostState &state);
std::size_t finish_services(HostState &state);

}  // namespace qjhost::detail
