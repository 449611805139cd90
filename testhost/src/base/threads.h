// Which thread is the engine's main thread (the one that made the Engine), and whether the
// calling thread may touch nodes inside the tree (the main thread always may; another thread
// after Thread.set_thread_safety_checks_enabled(false)).
#pragma once

#include <thread>

namespace qjhost::detail {

void set_main_thread(std::thread::id id);  // the Engine's constructor
bool is_main_thread();                     // any thread

bool is_thread_safe_for_nodes();  // any thread, about itself
void set_thread_safe_for_nodes(bool safe);

}  // namespace qjhost::detail
