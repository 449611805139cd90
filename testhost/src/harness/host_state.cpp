/*
 * Keeps the process-wide pointer to the live Engine's state. The release store pairs with the
 * acquire load, so a thread that sees the pointer also sees the state set up before it.
 */
#include "harness/host_state.h"

#include "threads/worker_pool.h"

namespace qjhost::detail {

namespace {
std::atomic<HostState *> current{nullptr};
}

HostState::HostState() : main_thread(std::this_thread::get_id()) {}
// Defined here because deleting the pool needs the full WorkerPool type, which the header only
// declares.
HostState::~HostState() = default;

HostState *host() {
  return current.load(std::memory_order_acquire);
}

void set_host(HostState *state) {
  current.store(state, std::memory_order_release);
}

}  // namespace qjhost::detail
