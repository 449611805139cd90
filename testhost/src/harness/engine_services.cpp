/*
 * Makes the scene tree on demand and runs the rendering state and worker pool through their
 * stages: install, idle, finish. The Engine must call these in that order; the checks for a null
 * pool let the last two run without one.
 */
#include <gtest/gtest.h>

#include "harness/engine_parts.h"
#include "harness/host_state.h"
#include "rendering/render_state.h"
#include "scene/scene_tree.h"
#include "threads/worker_pool.h"

namespace qjhost::detail {

void ensure_tree(HostState &state) {
  if (!state.tree) state.tree = new SceneTree();
}

void install_services(HostState &state) {
  install_rendering(state);
  state.pool = std::make_unique<WorkerPool>();
}

void idle_services(HostState &state) {
  if (state.pool) state.pool->wait_idle();
}

std::size_t finish_services(HostState &state) {
  finish_rendering(state);
  if (!state.pool) return 0;
  // The descriptions outlive the pool, so the failures can be reported after it is gone.
  const std::vector<std::string> unwaited = state.pool->finish();
  state.pool.reset();
  for (const std::string &description : unwaited) {
    ADD_FAILURE() << "WorkerThreadPool task never waited: " << description;
  }
  return unwaited.size();
}

}  // namespace qjhost::detail
