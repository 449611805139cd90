// Work that native code attaches to a job instead of a script hook or a workload callable, and
// its runs on an executor or a render lane. The library defines the interfaces only: native code
// that links against it supplies the work objects.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "work/outcome.h"

namespace qj {

// A render lane's shared handle (defined with the render lanes).
class LaneHandle;

// The failure texts a job reports when its native work cannot run or raised a failure.
inline constexpr const char *NATIVE_WORK_PANICKED = "the Native workload panicked";
inline constexpr const char *RENDER_WORK_ON_EXECUTOR = "render work cannot run on a queue executor";
inline constexpr const char *THREAD_WORK_ON_LANE = "thread work cannot run on a render lane";

// Work that runs on an executor only. Work objects are called from any thread, one run at a time.
class ThreadWork {
 public:
  virtual ~ThreadWork() = default;
  virtual std::unique_ptr<ErasedOutput> run() = 0;
};

// Work that runs on a render lane only; it finds its device through the lane's device state.
// Called on lane threads, one call at a time.
class RenderWork {
 public:
  virtual ~RenderWork() = default;
  virtual RenderResult run() = 0;
  // The job moved: previous is the lane it ran on before. Called on the new lane's thread,
  // before the run there.
  virtual void lane_changed(const LaneHandle &previous) = 0;
};

// Work with a CPU path for executors and a render path for lanes. Called from any thread, one
// call at a time.
class RenderWithFallback {
 public:
  virtual ~RenderWithFallback() = default;
  virtual std::unique_ptr<ErasedOutput> run_thread() = 0;  // on an executor
  virtual RenderResult run_render() = 0;                   // on a render lane
  virtual void lane_changed(const LaneHandle &previous) = 0;
};

// One work object of one of the three kinds, owned here. The job takes it out of its native slot
// for a run and puts it back with the outcome, so one thread at a time uses it; it may move
// between threads.
class NativeWork {
 public:
  // Which interface the work has, in the order of the alternatives.
  enum class Alternative : std::uint8_t { Thread = 0, Render = 1, RenderWithFallback = 2 };

  // The work must not be null (a null object fails each run as a work object that raised).
  explicit NativeWork(std::unique_ptr<ThreadWork> work) : work_(std::move(work)) {}
  explicit NativeWork(std::unique_ptr<RenderWork> work) : work_(std::move(work)) {}
  explicit NativeWork(std::unique_ptr<RenderWithFallback> work) : work_(std::move(work)) {}

  Alternative alternative() const { return static_cast<Alternative>(work_.index()); }

  // On an executor thread or a worker-pool task. The work stays in place, so a continuous job
  // runs it again next cycle. Nothing the work raises escapes.
  WorkRun run_thread();
  // On a render lane's thread. Nothing the work raises escapes.
  WorkRun run_render();
  // On the new lane's thread, before run_render, when the job ran on another lane before.
  // Thread work has no lane and ignores it. Returns false when the work raised a failure
  // (which does not escape either).
  bool lane_changed(const LaneHandle &previous);

 private:
  std::variant<std::unique_ptr<ThreadWork>, std::unique_ptr<RenderWork>, std::unique_ptr<RenderWithFallback>>
      work_;
};

}  // namespace qj
