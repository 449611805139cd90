// Job as the engine and the class reference see it.
#include "job/class.h"

namespace qj {

namespace {

// Shown to script authors as the class description, so the square-bracket tags are markup and have
// to stay balanced. The compiler joins the adjacent literals without adding anything: a line of
// prose needs its trailing space or two words run together, and the code sample needs its explicit
// newlines. The tabs in the sample matter too, since indentation is syntax in GDScript and readers
// copy the example as it stands. The names used in it, such as id, completed and _process_thread,
// have to match those registered below.
constexpr const char *kClassDescription =
    "Extend it and override [method _process_thread], which runs on an executor, off the main thread, and "
    "returns a [Dictionary] that becomes [member results]. [signal completed] is emitted on the main thread, "
    "so its handlers may touch the scene tree:\n"
    "[codeblock]\n"
    "class_name RollJob extends Job\n"
    "\n"
    "func _init():\n"
    "\tid = &\"roll\"\n"
    "\n"
    "func _process_thread():\n"
    "\treturn {\"value\": randi()}\n"
    "\n"
    "# elsewhere:\n"
    "var job := RollJob.new()\n"
    "job.completed.connect(func(results): print(results.value))\n"
    "Jobs.enqueue(job)\n"
    "[/codeblock]\n"
    "Setting [member kind] to RENDER or COMPUTE runs the job on a render lane with its local "
    "[RenderingDevice].";

}  // namespace

// One chained expression in which order matters: doc, unbound, defaults, usage and the like apply
// to the entry just before them, so a new entry must not split such a group. The quoted names are
// what scripts use. Virtual names must equal those hooks.cpp looks up, or an override is never
// called; property accessors must equal registered method names. Properties given only a getter,
// such as status and failure, are read-only to scripts. Work hooks are declared as returning a
// Variant, so a wrong type reaches the results check. The default 5 belongs to _read_image's last
// argument, format.
GDX_CLASS(Job, "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc(
        "A unit of synchronous work that runs off the main thread, with its result delivered on the main "
        "thread.",
        kClassDescription)
    .method<&Job::create>("create", {"id"})
    .doc(
        "A job with the given id, run by [method _process_thread]. It stands in for constructor arguments, "
        "which scripts cannot pass to this class.")
    .method<&Job::from_workload>("from_workload", {"id", "callable"})
    .doc(
        "A job that runs the callable on an executor; the callable takes no arguments and returns a "
        "[Dictionary].")
    .method<&Job::workgroups>("workgroups", {"total", "local_size"})
    .doc(
        "The workgroups that cover [param total] items, as in [code]group_size = "
        "Vector3i(Job.workgroups(count, 64), 1, 1)[/code], [param local_size] being the shader's declared "
        "size on that axis. The result is at most 2147483647 (the largest value a [Vector3i] axis holds), "
        "while devices allow far fewer groups per axis ([constant "
        "RenderingDevice.LIMIT_MAX_COMPUTE_WORKGROUP_COUNT_X]); a job past that limit completes with an "
        "[code]\"error\"[/code] result.")
    .method<&Job::set_id>("set_id", {"id"})
    .unbound()
    .method<&Job::get_status>("get_status")
    .method<&Job::get_results>("get_results")
    .method<&Job::set_results>("set_results", {"results"})
    .unbound()
    .method<&Job::get_failure>("get_failure")
    .method<&Job::get_preferred_lane>("get_preferred_lane")
    .method<&Job::set_preferred_lane>("set_preferred_lane", {"lane"})
    .method<&Job::is_setup>("is_setup")
    .method<&Job::get_render_lane>("get_render_lane")
    .method<&Job::get_rd>("get_rd")
    .method<&Job::is_submittable>("is_submittable")
    .doc(
        "Whether a queue or worker may take the job now: it is not in flight and not inside its own "
        "completion.")
    .signal<gdx::Dictionary>("completed", {"results"})
    .doc("Emitted on the main thread once the job's run finished and was delivered.")
    .signal<>("discarded")
    .doc(
        "Emitted on the main thread when the job is finalized without delivery (a queue shut down with it, "
        "[method _should_deliver] returned false, or [method discard] was called); [method _discarded] runs "
        "after it.")
    .virtual_method<gdx::Variant()>("_process_thread")
    .doc(
        "The job's work: runs on an executor, off the main thread, and returns the [Dictionary] that becomes "
        "[member results]. It must not use [code]await[/code], and must not call [code]super()[/code].")
    .virtual_method<void()>("_completed")
    .doc("Runs on the main thread after [signal completed] was emitted.")
    .virtual_method<bool()>("_should_deliver")
    .doc(
        "Whether this cycle may publish its results; returning false finalizes the job without delivery. "
        "Main thread.")
    .virtual_method<void()>("_discarded")
    .doc(
        "Runs on the main thread when the job is finalized without delivery, after every executor has "
        "finished with it and [signal discarded] was emitted.")
    .virtual_method<void()>("_teardown")
    .doc(
        "Releases what the cycle held, exactly once per cycle, after delivery or discard. Main thread, also "
        "before a continuous job runs again.")
    .virtual_method<gdx::Variant()>("_render")
    .doc(
        "A render job's work, on its lane's thread. [member _rd] is the lane's device; every RID created "
        "with it belongs to that lane.")
    .virtual_method<void(gdx::Ref<JobRenderLane>)>("_lane_changed", {"previous"})
    .doc(
        "Runs on the new lane's thread before the job runs on a lane other than [param previous], the one it "
        "last ran on. RIDs kept from earlier runs belong to [param previous] and are to be freed with "
        "[method JobRenderLane.free_rids_async]; a compute job's own resources are released before this "
        "runs.")
    .virtual_method<gdx::TypedArray<gdx::Dictionary>()>("_provide_uniforms")
    .doc(
        "A compute job's uniforms, one [Dictionary] per shader set. Integer keys are explicit bindings; "
        "other keys take the lowest bindings that no integer key uses, in order. Values are built with "
        "[method "
        "_provide_storage_buffer] and its siblings.")
    .virtual_method<ShaderFileHandle()>("_provide_shader")
    .doc("A compute job's compiled shader; the lane caches its pipeline by path.")
    .virtual_method<gdx::Variant()>("_compute")
    .doc(
        "Reads a compute job's output once its dispatch has finished, with [method _read_buffer] or [method "
        "_read_image], and returns its results.")
    .method<&Job::provide_storage_buffer>("_provide_storage_buffer", {"buffer"})
    .unbound()
    .doc(
        "A storage-buffer uniform over a copy of [param buffer], made on the render lane's device. The job "
        "owns "
        "the buffer and frees it with its compute resources. Call it from [method _provide_uniforms]; off a "
        "render lane it returns null.")
    .method<&Job::provide_uniform_buffer>("_provide_uniform_buffer", {"buffer"})
    .unbound()
    .doc("A uniform-buffer uniform over a copy of [param buffer], owned by the job.")
    .method<&Job::provide_uniform_image_2d>("_provide_uniform_image_2d", {"img", "format"})
    .unbound()
    .not_null({"img"})
    .doc(
        "A 2D storage-image uniform holding [param img] in [param format], a [enum "
        "RenderingDevice.DataFormat]. "
        "The image's bytes are not converted: they must already be in that format.")
    .method<&Job::provide_uniform_texture_2d>("_provide_uniform_texture_2d", {"img", "format"})
    .unbound()
    .not_null({"img"})
    .doc(
        "A sampled 2D texture uniform holding [param img] in [param format], with a default sampler; its ids "
        "are "
        "the sampler, then the texture.")
    .method<&Job::provide_uniform_texture_3d>("_provide_uniform_texture_3d", {"img"})
    .unbound()
    .not_null({"img"})
    .doc(
        "A 3D storage-image uniform holding every layer of [param img], as RGBA8: the layers must already "
        "hold "
        "8-bit RGBA data.")
    .method<&Job::read_buffer>("_read_buffer", {"uniform"})
    .unbound()
    .doc(
        "Reads a buffer uniform back into bytes; to be called from [method _compute]. Empty off a render "
        "lane or "
        "for a uniform without ids.")
    .method<&Job::read_image>("_read_image", {"uniform", "width", "height", "format"})
    .unbound()
    .defaults(5)
    .doc(
        "Reads a texture or image uniform back into an [Image] of [param width] by [param height] in [param "
        "format], an [enum Image.Format] (default RGBA8); null off a render lane, for a uniform without ids "
        "or "
        "when the bytes do not make an image.")
    .method<&Job::sync>("sync")
    .unbound()
    .doc(
        "Submits the lane device's recorded commands and waits for them to finish.\n"
        "The resources these methods make are freed on the lane the job last ran on when its compute "
        "resources "
        "are released. One [RDUniform] object put into the sets of jobs that run at the same time is not "
        "supported: give each job its own. A buffer or sampler the script frees itself is freed again at the "
        "release, and the engine reports an invalid id; textures and uniform sets it frees are left alone.")
    .method<&Job::discard>("discard")
    .unbound()
    .doc(
        "Discards a waiting job, or what a delivered continuous job kept for its next cycle, without "
        "emitting [signal completed], and returns it to WAITING. Main thread only. Ignored while a queue "
        "owns the job: shut the queue down to discard its work.")
    .method<&Job::complete>("complete")
    .unbound()
    .doc(
        "Delivers a job that no queue owns, as a queue would. Main thread only. Ignored while a queue owns "
        "the job, and once its cycle is finalized: submit it again to run another.")
    .method<&Job::get_id>("get_id")
    .property("id", "get_id", "set_id")
    .usage(QGD_USAGE_NONE)
    .doc("Routes the job's batch: jobs that share an id are delivered together.")
    .method<&Job::get_workload>("get_workload")
    .method<&Job::set_workload>("set_workload", {"workload"})
    .unbound()
    .property("workload", "get_workload", "set_workload")
    .usage(QGD_USAGE_NONE)
    .doc("A callable run instead of [method _process_thread]; set by [method from_workload].")
    .property("status", "get_status")
    .usage(QGD_USAGE_NONE)
    .doc_default(0)
    .doc("Where the job is in its cycle.")
    .method<&Job::get_process>("get_process")
    .method<&Job::set_process>("set_process", {"process"})
    .property("process", "get_process", "set_process")
    .usage(QGD_USAGE_NONE)
    .doc_default(0)
    .doc("Whether the job runs once or again after each delivery.")
    .property("results", "get_results", "set_results")
    .usage(QGD_USAGE_NONE)
    .doc("The dictionary the latest run returned.")
    .method<&Job::get_kind>("get_kind")
    .method<&Job::set_kind>("set_kind", {"kind"})
    .property("kind", "get_kind", "set_kind")
    .usage(QGD_USAGE_NONE)
    .doc_default(0)
    .doc("What runs the job: an executor (CPU) or a render lane.")
    .method<&Job::get_context>("get_context")
    .method<&Job::set_context>("set_context", {"context"})
    .unbound()
    .property("context", "get_context", "set_context")
    .usage(QGD_USAGE_NONE)
    .doc_default(nullptr)
    .doc(
        "The render context of a render or compute job; when null each run uses [method "
        "JobRenderContext.get_shared].")
    .method<&Job::get_fallback>("get_fallback")
    .method<&Job::set_fallback>("set_fallback", {"fallback"})
    .property("fallback", "get_fallback", "set_fallback")
    .usage(QGD_USAGE_NONE)
    .doc_default(0)
    .doc("What the job does with no device; CONTEXT means the context's [member JobRenderContext.fallback].")
    .method<&Job::get_group_size>("get_group_size")
    .method<&Job::set_group_size>("set_group_size", {"group_size"})
    .property("group_size", "get_group_size", "set_group_size")
    .usage(QGD_USAGE_NONE)
    .doc("The workgroups a compute job dispatches, each from 1 to the device's limit on its axis.")
    .property("setup", "is_setup")
    .usage(QGD_USAGE_NONE)
    .doc_default(false)
    .doc("Whether a compute job's shader and uniform sets are built.")
    .property("_render_lane", "get_render_lane")
    .usage(QGD_USAGE_NONE)
    .doc_default(nullptr)
    .doc("The lane the job last ran on, where it runs again unless [member preferred_lane] is set.")
    .property("preferred_lane", "get_preferred_lane", "set_preferred_lane")
    .usage(QGD_USAGE_NONE)
    .doc_default(nullptr)
    .doc(
        "The lane to run on next when it is one of the job's context's lanes, otherwise ignored as when "
        "null; then the job runs on its last lane, else the least busy one, so that jobs sharing device "
        "resources stay on the lane that owns them.")
    .property("failure", "get_failure")
    .usage(QGD_USAGE_NONE)
    .doc_default(0)
    .doc(
        "Why the latest delivered run failed, or NONE; REPORTED when [member results] holds an "
        "[code]\"error\"[/code] that the system did not detect itself.")
    .property("_rd", "get_rd")
    .usage(QGD_USAGE_NONE)
    .doc_default(nullptr)
    .doc("The lane's device while [method _render] runs, and null elsewhere.");

}  // namespace qj
