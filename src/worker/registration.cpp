// JobWorker as the engine and the class reference see it.
#include "worker/class.h"

namespace qj {

namespace {

// Binds JobWorker's C++ members to the script names, signals, properties and reference text under
// which the engine knows the class. One registration chain does it all: an entry is opened by a
// method, signal or property call, and the calls after it refine that entry until the next one
// opens. Script calls to enqueue, park, flush or run_queued enter the worker through these
// bindings, and finished jobs come back through the batched signal and the consumers set with
// using. The constants and the macro ahead of the chain feed it text and ranges, so they must be
// defined before it.
constexpr const char *kClassDescription =
    "Queues are created on first use, so unused priorities start no threads. The [code]Jobs[/code] engine "
    "singleton is a [JobWorker]; a script may add its own to a scene to give a subsystem its own queues. "
    "Leaving the scene tree stops a worker and entering it again restarts it.\n"
    "[codeblock]\n"
    "func _ready():\n"
    "    Jobs.using(&\"path\", _on_paths)\n"
    "    Jobs.enqueue(PathJob.new(), JobQueue.Priority.HIGH)\n"
    "\n"
    "func _on_paths(jobs: Array[Job]):\n"
    "    for job in jobs:\n"
    "        print(job.results)\n"
    "[/codeblock]";

// Range hints are text in the order minimum, maximum, step, so this one offers whole numbers from
// 1 to 65536, and the documented default of 1024 lies inside it. The hint shapes the editor's
// input field and does not clamp what a script assigns, because an assignment goes straight to
// set_batch_size. The minimum is 1 because a dispatch that may deliver no job would never work
// through a backlog.
constexpr const char *kRangeBatch = "1,65536,1";
// Zero is a real choice here, not a placeholder: it selects running jobs on the main thread in a
// deferred call, so raising the minimum to 1 would take that mode out of the editor. The number
// counts executors per priority queue, not for the whole worker. With the documented default of 4
// and two priorities in use, the worker has 8 executors; at the maximum of 64 the same two queues
// would have 128.
constexpr const char *kRangeThreads = "0,64,1";
// Runs from 0 to 10 in steps of 0.001, so the documented default of 0.5 is 500 steps above the
// minimum. The property it belongs to is documented as ignored, but it stays registered with its
// getter and setter, so a scene or script that still names latency finds it. Removing the property
// would break those users even though the value has no effect on scheduling.
constexpr const char *kRangeLatency = "0,10,0.001";

}  // namespace

// Expands to a method entry plus its text, and starts with a dot, so it works only as a link
// inside the chain below. The # operator turns the C++ name into the script name: get_stat_parked
// is registered as "get_stat_parked", and renaming the C++ method renames it for scripts too. No
// argument names are passed, so it suits getters without parameters; get_stat_queued_at takes a
// priority and is therefore written out. The macro is undefined after the chain to keep it local.
#define QJ_STAT(name, text) .method<&JobWorker::name>(#name).doc(text)

// Order matters in this chain: doc, defaults, unbound, hint and usage apply to the entry just
// before them, so a new method must not be inserted between an entry and its modifiers. The
// strings "register" and "using" are C++ keywords, which is why those two bind to register_queue
// and use. Methods marked unbound can run handlers that set the worker's properties, which a bind
// held across the call would obstruct. With defaults(1), enqueue(job) means enqueue(job, 1).
// Properties name their accessors by string, so those strings must match the method names
// registered here.
GDX_CLASS(JobWorker, "Node", gdx::Level::Scene)
    .instantiable()
    .doc("Owns one [JobQueue] per priority and delivers their finished jobs on the main thread.",
         kClassDescription)
    .notification<&JobWorker::on_notification>()
    // --- the class block
    .method<&JobWorker::register_queue>("register", {"queue"})
    .doc(
        "Registers a queue made elsewhere, such as one with its own driver; it then delivers through this "
        "worker's consumers and totals. A priority may have one queue at a time.")
    .method<&JobWorker::use>("using", {"job_id", "method"})
    .doc(
        "Registers or replaces the main-thread batch consumer for a job id. It shares its array with every "
        "other listener, so a consumer copies it to keep a changed list.")
    .method<&JobWorker::stop_using>("stop_using", {"job_id"})
    .doc("Removes a batch consumer; consumers bound to a node should be removed when it leaves.")
    .method<&JobWorker::shutdown>("shutdown")
    .unbound()
    .doc(
        "Stops every queue, waits for its executors and drops the batch consumers; work not yet delivered "
        "returns to [code]Job.Status.WAITING[/code]. The worker is not bound meanwhile, so [signal stopping] "
        "handlers may set its properties.")
    .method<&JobWorker::restart>("restart")
    .unbound()
    .doc(
        "Shuts down and recreates every queue in use. No replacement starts until every old executor has "
        "stopped. The worker is not bound meanwhile.")
    .method<&JobWorker::flush>("flush")
    .unbound()
    .doc(
        "Delivers every queue's finished work now, for tests and tools, and returns how many jobs were "
        "finalized. Each queue flushes as [method JobQueue.flush] does, so one called from inside its own "
        "running job finalizes nothing.")
    .method<&JobWorker::get_queue>("get_queue", {"priority"})
    .doc("The queue for a priority, or null before its first job.")
    .method<&JobWorker::get_queues>("get_queues")
    .method<&JobWorker::get_using_callables>("get_using_callables")
    .method<&JobWorker::is_exiting>("is_exiting")
    .method<&JobWorker::get_stats>("get_stats")
    .signal<gdx::StringName, gdx::TypedArray<gdx::Ref<Job>>>("batched", {"id", "jobs"})
    .doc(
        "Emitted on the main thread for each id-grouped batch, before the batch consumer of that id. "
        "Listeners share [param jobs] with every other batch listener and must not modify it.")
    .signal<>("stopping")
    .doc(
        "Emitted on the main thread when the worker starts to stop ([method shutdown], [method restart], or "
        "leaving the scene tree). New work is already refused, but nothing has been discarded yet, so a "
        "handler can still [method flush] what its owner needs. Not emitted when the worker is freed, and a "
        "handler cannot [method restart] it.")
    .signal<>("restarted")
    .doc(
        "Emitted on the main thread once [method restart], or entering the scene tree again, has recreated "
        "the queues; the worker takes work again.")
    // --- the selection block
    .method<&JobWorker::queued_jobs>("queued_jobs")
    .doc(
        "Every queue's [method JobQueue.queued_jobs], lowest priority first; with [member driver] "
        "[code]MANUAL[/code], every job the worker took and has not run. Main thread only.")
    .method<&JobWorker::run_queued>("run_queued", {"job"})
    .unbound()
    .doc(
        "Runs the job now and delivers it through the queue that holds it (see [method "
        "JobQueue.run_queued]), "
        "and returns whether it ran. The worker is not bound meanwhile, so the job's handlers may set its "
        "properties.")
    .method<&JobWorker::withdraw>("withdraw", {"job"})
    .doc(
        "Takes the job back from the queue that holds it if nothing has claimed it yet (see [method "
        "JobQueue.withdraw]), and returns whether it did.")
    // --- the statistics block
    // clang-format off
    QJ_STAT(get_stat_queued, "Jobs waiting, parked or running across every queue.")
    .method<&JobWorker::get_stat_queued_at>("get_stat_queued_at", {"priority"})
    .doc("Jobs waiting, parked or running at one [code]JobQueue.Priority[/code].")
    QJ_STAT(get_stat_parked, "Jobs held until the next tick.")
    QJ_STAT(get_stat_running, "Jobs running on an executor or a render lane.")
    QJ_STAT(get_stat_results, "Finished jobs waiting for their main-thread dispatch.")
    QJ_STAT(get_stat_lane_tasks,
            "Tasks queued or running on the shared render context's lanes. This and the other GPU readings "
            "cover only the shared context.")
    QJ_STAT(get_stat_delivered_per_second, "Jobs delivered per second since the previous read.")
    QJ_STAT(get_stat_discarded_per_second, "Jobs discarded per second since the previous read.")
    QJ_STAT(get_stat_dispatch_peak_ms,
            "The longest frame of main-thread dispatch since the previous read, in milliseconds; slow "
            "completion handlers show here.")
    QJ_STAT(get_stat_gpu_busy_percent,
            "How busy the shared lanes were since the previous read, averaged across lanes, 0 to 100.")
    QJ_STAT(get_stat_gpu_wait_peak_ms,
            "The longest wait of a shared lane for its device since the previous read, in milliseconds.")
    QJ_STAT(get_stat_gpu_errors_per_second,
            "Render jobs per second, since the previous read, whose results reported an "
            "[code]\"error\"[/code].")
    QJ_STAT(get_stat_gpu_resources,
            "Buffers, textures, samplers and uniform sets that compute jobs hold on the shared lanes. A count "
            "that only grows points at jobs never released.")
    QJ_STAT(get_stat_gpu_pipelines, "Compute shaders cached with their pipelines on the shared lanes.")
    // clang-format on
    // --- the submission block
    .method<&JobWorker::enqueue>("enqueue", {"job", "priority"})
    .defaults(1)
    .unbound()
    .doc("Adds immediately runnable work at a priority, a [code]JobQueue.Priority[/code]. Main thread only.")
    .method<&JobWorker::park>("park", {"job", "priority"})
    .defaults(1)
    .unbound()
    .doc("Holds work until the next frame's tick.")
    .method<&JobWorker::enqueue_array>("enqueue_array", {"jobs", "priority"})
    .defaults(1)
    .unbound()
    .doc("Adds runnable jobs in order and returns how many were taken.")
    .method<&JobWorker::park_array>("park_array", {"jobs", "priority"})
    .defaults(1)
    .unbound()
    .doc("Holds jobs in order until the next frame's tick and returns how many were taken.")
    // --- the properties
    .method<&JobWorker::get_batch_size>("get_batch_size")
    .method<&JobWorker::set_batch_size>("set_batch_size", {"value"})
    .property("batch_size", "get_batch_size", "set_batch_size")
    .hint(QGD_HINT_RANGE, kRangeBatch)
    .doc_default(1024)
    .doc(
        "The most finished jobs each queue delivers in one main-thread dispatch. A larger backlog still "
        "completes within the same frame.")
    .method<&JobWorker::get_num_threads>("get_num_threads")
    .method<&JobWorker::set_num_threads>("set_num_threads", {"value"})
    .property("num_threads", "get_num_threads", "set_num_threads")
    .hint(QGD_HINT_RANGE, kRangeThreads)
    .doc_default(4)
    .doc(
        "Executors for each priority queue. [code]0[/code] runs jobs on the main thread, in a deferred "
        "call: deterministic, for tests.")
    .method<&JobWorker::get_driver>("get_driver")
    .method<&JobWorker::set_driver>("set_driver", {"value"})
    .property("driver", "get_driver", "set_driver")
    .doc_default(0)
    .doc(
        "Where new queues run their jobs; [code]CUSTOM[/code] is set from native code. [code]MANUAL[/code] "
        "runs a job only when [method run_queued] runs it, for tests.")
    .method<&JobWorker::get_latency>("get_latency")
    .method<&JobWorker::set_latency>("set_latency", {"value"})
    .property("latency", "get_latency", "set_latency")
    .hint(QGD_HINT_RANGE, kRangeLatency)
    .doc_default(0.5)
    .doc(
        "Deprecated and ignored: threaded queues wake at once, and continuous jobs resume on the next frame.")
    .property("queues", "get_queues")
    .usage(QGD_USAGE_NONE)
    .doc("Maps each queue priority in use to its queue.")
    .property("using_callables", "get_using_callables")
    .usage(QGD_USAGE_NONE)
    .doc("The batch consumer of each job id, as [method using] registered them.")
    .property("exiting", "is_exiting")
    .usage(QGD_USAGE_NONE)
    .doc_default(false)
    .doc("Whether the worker has stopped.")
    .property("stats", "get_stats")
    .usage(QGD_USAGE_NONE)
    .doc("Delivery totals of every queue the worker registered, including those [method restart] replaced.");

#undef QJ_STAT

}  // namespace qj
