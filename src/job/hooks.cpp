/*
 * Calls the job's script hooks and turns what comes back into values the C++ side can rely on.
 * Each hook goes through call_hook, which tells a hook that is not there from one that could not
 * be called and one that returned; the Job methods then pick the default for the first two cases.
 * Work hooks hand back a raw value, which expect_results turns into a dictionary before it is
 * stored. No state is kept between calls, and a hook runs on its caller's thread. For one cycle
 * closed by complete(), the order is should_deliver, then on_completed or discarded, then
 * teardown.
 */
#include "job/hooks.h"

#include <optional>
#include <string>

#include "gdx/format.h"
#include "gdx/print.h"
#include "job/class.h"

namespace qj {

std::string Hooks::call_error_text(const qgd_call_error &error) {
  switch (error.error) {
    case QGD_CALL_ERROR_INVALID_METHOD:
      return "method not found";
    case QGD_CALL_ERROR_INVALID_ARGUMENT:
      // The engine counts arguments from 0 and the message from 1, so a bad first argument, index
      // 0, reads "invalid argument 1".
      return gdx::format("invalid argument {}", error.argument + 1);
    case QGD_CALL_ERROR_TOO_MANY_ARGUMENTS:
    case QGD_CALL_ERROR_TOO_FEW_ARGUMENTS:
      // Too many and too few share one text, since the expected count explains both.
      return gdx::format("the method expects {} argument(s)", error.expected);
    case QGD_CALL_ERROR_INSTANCE_IS_NULL:
      return "instance is null";
    case QGD_CALL_ERROR_METHOD_NOT_CONST:
      return "method not const";
    default:
      return gdx::format("call error {}", static_cast<int>(error.error));
  }
}

namespace {

// What one hook call came to.
struct HookCall {
  // Absent also covers a job whose object is null. Failed leaves the value nil, but a nil value
  // alone does not mean failure: a hook that returns nothing ends as Returned with nil, so callers
  // have to look at the outcome.
  enum class Outcome { Absent, Failed, Returned };
  Outcome outcome = Outcome::Absent;
  gdx::Variant value;
};

// Asks the job's script for the hook (anew on every call) and calls it. A call the engine
// refuses is reported with the hook's name and the reason; the caller then acts as documented.
template <class... A>
HookCall call_hook(const gdx::Ref<Job> &job, const gdx::StringName &hook, const A &...args) {
  HookCall out;
  const gdx::Object object = job.object();
  // Asking first keeps a hook the script does not override from being reported as an error; Absent
  // is a normal outcome.
  if (object.is_null() || !object.has_script_method(hook)) return out;
  gdx::CallResult result = object.call_script_method(hook, args...);
  if (!result.ok()) {
    GDX_ERROR(gdx::format("Job: '{}' could not call {}(): {}.", job->id_name(), hook,
                          Hooks::call_error_text(result.error)));
    out.outcome = HookCall::Outcome::Failed;
    return out;
  }
  out.outcome = HookCall::Outcome::Returned;
  out.value = std::move(result.value);
  return out;
}

// A work hook: its value; nil when the call failed (so the results check reports it); the
// empty dictionary when the script does not override it.
gdx::Variant work_hook(const gdx::Ref<Job> &job, const gdx::StringName &hook) {
  HookCall call = call_hook(job, hook);
  // An empty dictionary passes the results check without an error, whereas nil would be reported
  // as a wrong return type.
  if (call.outcome == HookCall::Outcome::Absent) return gdx::Dictionary();
  return std::move(call.value);
}

// A hook without a result: the value is dropped.
template <class... A>
void plain_hook(const gdx::Ref<Job> &job, const gdx::StringName &hook, const A &...args) {
  call_hook(job, hook, args...);
}

void report_result_type(const gdx::Ref<Job> &job, const gdx::StringName &hook, std::string_view expected) {
  GDX_ERROR(gdx::format("Job: '{}' {}() must return {}.", job->id_name(), hook, expected));
}

}  // namespace

gdx::Dictionary Hooks::expect_results(const gdx::StringName &id, const gdx::Variant &value) {
  // The type has to match exactly and nothing is converted, so a hook that ends without a return
  // statement, and so gives nil, is reported.
  if (value.type() == QGD_TYPE_DICTIONARY) return value.to_dictionary();
  GDX_ERROR(gdx::format("Job: Workload '{}' must return a Dictionary.", id));
  return gdx::Dictionary();
}

// The value is returned unchecked; it has to pass through Hooks::expect_results before it can
// serve as results.
gdx::Variant Job::process_thread(const gdx::Ref<Job> &job) {
  return work_hook(job, GDX_NAME("_process_thread"));
}

// Job::finalize calls this after the completed signal and while the job still counts as
// finalizing, so complete() or discard() called from the hook is refused with a warning.
void Job::on_completed(const gdx::Ref<Job> &job) {
  plain_hook(job, GDX_NAME("_completed"));
}

// Delivery is the default: a missing hook, a failed call and a value of the wrong type all give
// true. Only a returned bool false makes complete() finalize the job without delivery.
bool Job::should_deliver(const gdx::Ref<Job> &job) {
  const gdx::StringName &hook = GDX_NAME("_should_deliver");
  const HookCall call = call_hook(job, hook);
  if (call.outcome != HookCall::Outcome::Returned) return true;
  // Truthiness is not used: a hook that returns 0 or nil is reported, and the job is still
  // delivered.
  if (call.value.type() != QGD_TYPE_BOOL) {
    report_result_type(job, hook, "a bool");
    return true;
  }
  return call.value.to_bool();
}

void Job::discarded(const gdx::Ref<Job> &job) {
  plain_hook(job, GDX_NAME("_discarded"));
}

// Runs on both paths, after on_completed or discarded. Job::finalize releases compute resources
// and empties discarded results only afterwards, so the hook can still reach them.
void Job::teardown(const gdx::Ref<Job> &job) {
  plain_hook(job, GDX_NAME("_teardown"));
}

gdx::Variant Job::render(const gdx::Ref<Job> &job) {
  return work_hook(job, GDX_NAME("_render"));
}

// Called on the new lane's thread once the job's compute resources have been released, and before
// its native work is told of the move. The previous lane goes to the script as the hook's
// argument.
void Job::lane_changed(const gdx::Ref<Job> &job, gdx::Ref<JobRenderLane> previous) {
  plain_hook(job, GDX_NAME("_lane_changed"), previous.variant());
}

// An empty array and nullopt mean different things: a script without the hook simply has no
// uniforms, while nullopt says that the hook failed or returned the wrong type, which has been
// reported by then.
std::optional<gdx::Array> Job::provide_uniforms(const gdx::Ref<Job> &job) {
  const gdx::StringName &hook = GDX_NAME("_provide_uniforms");
  const HookCall call = call_hook(job, hook);
  if (call.outcome == HookCall::Outcome::Absent) return gdx::Array();
  if (call.outcome == HookCall::Outcome::Failed) return std::nullopt;
  // Only the outer type is checked here; the elements are passed on as the script gave them.
  if (call.value.type() != QGD_TYPE_ARRAY) {
    report_result_type(job, hook, "an Array of Dictionary");
    return std::nullopt;
  }
  return call.value.to_array();
}

// A null handle stands for four cases: no hook, a failed call, a returned nil and a value that is
// not a shader file. The last is reported here and the failed call by call_hook; the other two
// stay silent.
ShaderFileHandle Job::provide_shader(const gdx::Ref<Job> &job) {
  const gdx::StringName &hook = GDX_NAME("_provide_shader");
  const HookCall call = call_hook(job, hook);
  if (call.outcome != HookCall::Outcome::Returned || call.value.is_nil()) return {};
  ShaderFileHandle file = ShaderFileHandle::from_variant(call.value);
  if (file.is_null()) report_result_type(job, hook, "an RDShaderFile or null");
  return file;
}

gdx::Variant Job::compute(const gdx::Ref<Job> &job) {
  return work_hook(job, GDX_NAME("_compute"));
}

}  // namespace qj
