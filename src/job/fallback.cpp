// What a RENDER or COMPUTE job does where its render context has no device: its fallback, or
// its context's when the job's is CONTEXT (both CONTEXT read as ERROR).
#include <optional>
#include <string>

#include "gdx/format.h"
#include "gdx/print.h"
#include "job/class.h"
#include "render/shared.h"

namespace qj {

namespace {

// An own setting other than CONTEXT wins, so the context is asked only when the job defers to it.
// A context that can no longer be bound by its id reads as ERROR. The result can still be CONTEXT,
// when there is no context or the context's own setting is CONTEXT; the callers compare only with
// CPU_PATH and REFUSE, so that value acts like ERROR.
JobFallback resolve(JobFallback own, const gdx::Ref<JobRenderContext> &context) {
  if (own != JobFallback::CONTEXT || context.is_null()) return own;
  const gdx::SharedBind<JobRenderContext> bind = gdx::find<JobRenderContext>(context.id()).share("Job");
  return bind ? bind->get_fallback() : JobFallback::ERROR;
}

// Searches the method list of the job's script by name. A job without a script has no such method
// and gives false.
bool has_script_process_thread(const gdx::Object &job) {
  const gdx::Variant script = job.call(GDX_NAME("get_script"));
  const gdx::Object object = script.to_object();
  if (object.is_null()) return false;
  const gdx::Array methods = object.call(GDX_NAME("get_script_method_list")).to_array();
  for (std::int64_t i = 0; i < methods.size(); ++i) {
    if (methods[i].to_dictionary().get("name").to_string() == gdx::String("_process_thread")) return true;
  }
  return false;
}

}  // namespace

// True needs three things at once: a fallback that resolves to CPU_PATH, no device, and something
// the CPU can run. On false the job goes to a lane, where LaneRun stores a NO_DEVICE failure if
// that lane has no device either.
bool Job::falls_back_to_cpu(const gdx::Ref<JobRenderContext> &context) const {
  const Props p = props();
  const JobFallback fallback = resolve(p.fallback, context);
  if (fallback != JobFallback::CPU_PATH) return false;  // ERROR and CONTEXT go to a lane; REFUSE was asked
  // A null context does not return here: it counts as having no device, and the search for a CPU
  // path goes on.
  if (!context.is_null() && context->is_device_available()) return false;

  // Empty means the job holds no native work; otherwise the value tells whether that work can run
  // on the CPU, which is false only for the Render alternative.
  std::optional<bool> native_path;
  {
    // The lock covers only the look at the slot, so the script calls further down run without it.
    std::lock_guard lock(native_slot_.mutex);
    if (native_slot_.work) native_path = native_slot_.work->alternative() != NativeWork::Alternative::Render;
  }
  bool cpu_path = false;
  // The first source present decides alone: native work, then the workload, then the script.
  // Native work that can only render gives false even if a workload callable is also set.
  if (native_path) {
    cpu_path = *native_path;
  } else if (!p.workload.is_null()) {
    // A workload that is set but no longer valid gives false; the script's method is not tried in
    // its place.
    cpu_path = p.workload.is_valid();
  } else {
    cpu_path = has_script_process_thread(self());
  }
  if (cpu_path) return true;

  bool warned = false;
  {
    std::lock_guard lock(render_slot_.mutex);
    // Reading and setting the flag in one step under the lock lets a single caller see false, so
    // concurrent runs of one job print the warning once. The printing itself waits until the lock
    // is released.
    warned = std::exchange(render_slot_.fallback_warned, true);
  }
  if (!warned) {
    GDX_WARNING(
        gdx::format("Job: '{}' falls back to the CPU without a device, but has no CPU path. Override {}(), "
                    "give it a workload callable, or make it with Job::from_render_work_with_fallback.",
                    p.id, "_process_thread"));
  }
  return false;
}

// Returns the message for refusing the job, or nullopt when nothing speaks against taking it. Only
// a fallback that resolves to REFUSE, on a context without a device, gives a message.
std::optional<std::string> Job::device_rejection() const {
  if (kind() == JobKind::CPU) return std::nullopt;
  const Props p = props();
  gdx::Ref<JobRenderContext> context = p.context;
  // The shared context is looked up only on the main thread. Elsewhere a job without a context of
  // its own is not rejected here, and the question is left to the run.
  if (context.is_null() && SharedContext::is_main_thread("read")) context = SharedContext::get();
  if (context.is_null()) return std::nullopt;
  if (resolve(p.fallback, context) != JobFallback::REFUSE) return std::nullopt;
  if (context->is_device_available()) return std::nullopt;
  return gdx::format(
      "Job '{}' needs a RenderingDevice, and its render context has none. Set its fallback to CPU_PATH to "
      "run it on an executor instead",
      p.id);
}

}  // namespace qj
