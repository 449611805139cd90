/*
 * Answers questions about the calling thread from one shared atomic id and one flag per thread.
 * Until set_main_thread stores an id, the default one matches no running thread, so is_main_thread
 * returns false.
 */
#include "base/threads.h"

#include <atomic>

namespace qjhost::detail {

namespace {
std::atomic<std::thread::id> main_thread_id{};
thread_local bool safe_for_nodes = false;
}  // namespace

void set_main_thread(std::thread::id id) {
  main_thread_id.store(id, std::memory_order_release);
}

bool is_main_thread() {
  return std::this_thread::get_id() == main_thread_id.load(std::memory_order_acquire);
}

bool is_thread_safe_for_nodes() {
  return safe_for_nodes || is_main_thread();
}

void set_thread_safe_for_nodes(bool safe) {
  safe_for_nodes = safe;
}

}  // namespace qjhost::detail
