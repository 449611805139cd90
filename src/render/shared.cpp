/*
 * Keeps one context, a count of users and a closed flag, all confined to the main thread. The
 * context is made by the first get and torn down by dispose, by the last give_share or by
 * release_for_exit. Only give_share also sets the closed flag, which stops get from making another
 * until take_share clears it.
 */
#include "render/shared.h"

#include <cstdint>
#include <utility>

#include "core/main_thread_check.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "render/context.h"

namespace qj {

namespace {

struct SharedState {
  gdx::Ref<JobRenderContext> context;
  std::uint64_t users = 0;
  bool closed = false;
};

// Only ever touched on the main thread.
SharedState &state() {
  static SharedState *s = new SharedState();  // never destroyed: released at SCENE deinitialization
  return *s;
}

void dispose_taken() {
  // The state is emptied before the lanes are disposed, so a peek made during their joins returns
  // null and not a context being torn down.
  gdx::Ref<JobRenderContext> context = std::exchange(state().context, gdx::Ref<JobRenderContext>());
  if (context.is_null()) return;
  context->dispose_lanes();
  context.reset();
}

}  // namespace

std::string SharedContext::main_thread_error(std::string_view what) {
  return gdx::format("JobRenderContext: The shared context can only be {} on the main thread.", what);
}

bool SharedContext::is_main_thread(std::string_view what) {
  QJ_MAIN_THREAD_ONLY_V(false, main_thread_error(what));
  return true;
}

gdx::Ref<JobRenderContext> SharedContext::get() {
  if (!MainThread::is_current()) return {};
  SharedState &s = state();
  if (!s.context.is_null()) return s.context;
  if (s.closed) return {};
  s.context = JobRenderContext::create(JobRenderContext::DEFAULT_LANE_COUNT);
  return s.context;
}

gdx::Ref<JobRenderContext> SharedContext::peek() {
  if (!MainThread::is_current()) return {};
  return state().context;
}

void SharedContext::dispose() {
  QJ_MAIN_THREAD_ONLY(main_thread_error("disposed"));
  dispose_taken();
}

void SharedContext::take_share() {
  if (!MainThread::is_current()) return;
  ++state().users;
  state().closed = false;
}

bool SharedContext::give_share() {
  if (!MainThread::is_current()) return false;
  SharedState &s = state();
  // Counts of 0 and 1 both mean last: from 2 the call leaves 1 and returns false. The guard below
  // keeps an unmatched call from wrapping the unsigned count.
  const bool last = s.users < 2;
  if (s.users > 0) --s.users;
  if (last) {
    s.closed = true;
    dispose_taken();
  }
  return last;
}

void SharedContext::release_for_exit() {
  if (!MainThread::is_current()) return;
  dispose_taken();
}

}  // namespace qj
