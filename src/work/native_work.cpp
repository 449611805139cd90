/*
 * Runs a job's native work object and turns whatever comes of it into a WorkRun. The run methods
 * choose the interface by the variant's active alternative, call it inside guarded, and pass what
 * it returns through from_output, directly or by way of from_render. Work of a kind that does not
 * fit the calling thread fails with its own text, without being called. The object stays in work_
 * throughout, so a later run finds it again.
 */
#include "work/native_work.h"

#include <string>

namespace qj {

namespace {

WorkRun failed(std::string text) {
  return WorkRun(WorkRun::Failed{std::move(text)});
}

// An output is passed on; a null one is a broken work object, reported like one that raised.
WorkRun from_output(std::unique_ptr<ErasedOutput> output) {
  // Keeps the rule that WorkRun::Output::value is never null, so a finished run without an output
  // counts as failed.
  if (output == nullptr) return failed(NATIVE_WORK_PANICKED);
  return WorkRun(WorkRun::Output{std::move(output)});
}

WorkRun from_render(RenderResult result) {
  // Ruling out the error first lets the std::get below find the output. The work's message is
  // passed on, whereas an exception's text is dropped for the fixed one.
  if (RenderError *error = std::get_if<RenderError>(&result)) return failed(std::move(error->message));
  return from_output(std::move(std::get<std::unique_ptr<ErasedOutput>>(result)));
}

// Runs one call into a work object; whatever it raises becomes the panic outcome, so that the
// executor or lane goes on with its next job.
template <class F>
WorkRun guarded(F &&run) {
  try {
    return run();
  } catch (...) {
    return failed(NATIVE_WORK_PANICKED);
  }
}

}  // namespace

WorkRun NativeWork::run_thread() {
  switch (alternative()) {
    case Alternative::Thread:
      return guarded([&] {
        auto &work = std::get<std::unique_ptr<ThreadWork>>(work_);
        // A move empties the pointer but keeps the alternative, so a moved-from NativeWork still
        // lands here.
        if (work == nullptr) return failed(NATIVE_WORK_PANICKED);
        return from_output(work->run());
      });
    case Alternative::RenderWithFallback:
      return guarded([&] {
        auto &work = std::get<std::unique_ptr<RenderWithFallback>>(work_);
        if (work == nullptr) return failed(NATIVE_WORK_PANICKED);
        return from_output(work->run_thread());
      });
    case Alternative::Render:
      break;
  }
  return failed(RENDER_WORK_ON_EXECUTOR);
}

WorkRun NativeWork::run_render() {
  switch (alternative()) {
    case Alternative::Render:
      return guarded([&] {
        auto &work = std::get<std::unique_ptr<RenderWork>>(work_);
        if (work == nullptr) return failed(NATIVE_WORK_PANICKED);
        return from_render(work->run());
      });
    case Alternative::RenderWithFallback:
      return guarded([&] {
        auto &work = std::get<std::unique_ptr<RenderWithFallback>>(work_);
        if (work == nullptr) return failed(NATIVE_WORK_PANICKED);
        return from_render(work->run_render());
      });
    case Alternative::Thread:
      break;
  }
  // Thread work breaks out of the switch to here.
  return failed(THREAD_WORK_ON_LANE);
}

bool NativeWork::lane_changed(const LaneHandle &previous) {
  try {
    if (auto *work = std::get_if<std::unique_ptr<RenderWork>>(&work_)) {
      if (*work == nullptr) return false;
      (*work)->lane_changed(previous);
    } else if (auto *fallback = std::get_if<std::unique_ptr<RenderWithFallback>>(&work_)) {
      if (*fallback == nullptr) return false;
      (*fallback)->lane_changed(previous);
    }
    // Thread work matches neither branch and so reports success.
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qj
