// JobQueue as the engine and the class reference see it.
#include "queue/class.h"

namespace qj {

namespace {

// Class reference text in the engine's markup. The compiler joins adjacent literals with nothing
// between them, so a sentence broken across pieces needs its own trailing space. In the sample, 64
// is the batch size and 2 the executor count. Shutdown belongs at the very end because delivery
// waits for a deferred dispatch on the main thread: called straight after enqueue, it would
// finalize the job as discarded, and batched would not be emitted for it. Once a dispatch delivers
// that single job, its group holds one entry, so the listener prints a size of 1.
constexpr const char *kClassDescription =
    "It owns each job it accepts until the main thread has finalized it, and delivers finished jobs on the "
    "main thread in batches. Its driver runs jobs on Godot threads by default. A queue used without a "
    "[JobWorker] must be stopped with [method shutdown]. [code]JobQueue.new()[/code] is a normal-priority "
    "queue on Godot threads. Nothing starts until it takes a job.\n"
    "[codeblock]\n"
    "var queue := JobQueue.create(JobQueue.Priority.HIGH, 64, 2)\n"
    "queue.batched.connect(func(id, jobs): print(id, \": \", jobs.size()))\n"
    "queue.enqueue(Job.from_workload(&\"sum\", func(): return {\"sum\": 1 + 2}))\n"
    "# when done with it:\n"
    "queue.shutdown()\n"
    "[/codeblock]";

// QueueCore::run_queued refuses with a warning when the driver claims jobs itself. Otherwise it
// claims the job's key, executes it and calls flush; the return value tells only whether the claim
// succeeded, not whether anything was delivered. The two delays described at the end come from
// flush returning 0 at once while a dispatch is in progress or the runner is executing inline on
// the main thread, which leaves the result pending for a later dispatch. If a shutdown was
// requested meanwhile, run_queued completes that instead of flushing, so a job can run, return
// true and still be discarded.
constexpr const char *kRunQueuedDescription =
    "Runs the job now on the main thread and delivers it, in place of an executor, for tests. Only a "
    "[code]MANUAL[/code] queue runs a chosen job. Returns whether it ran. A render job runs on its lane and "
    "is delivered once it finishes there. From inside a [signal Job.completed] handler delivery waits for "
    "the next frame, and from inside another chosen job until that job's run delivers it.\n"
    "[codeblock]\n"
    "var queue := JobQueue.create_with_driver(JobQueue.Priority.NORMAL, JobQueue.Driver.MANUAL)\n"
    "queue.enqueue(job)\n"
    "queue.run_queued(job) # job.completed has been emitted\n"
    "[/codeblock]";

}  // namespace

// Each doc, defaults and unbound applies to the entry just before it, so a new method must not be
// inserted between an entry and its modifiers. The defaults fill the trailing parameters: create
// needs only a priority and gets batch_size 64 and num_threads 4. unbound is set on the calls that
// change which jobs the queue holds, not on the getters and factories. The batched name and
// argument order must match what QueueCore::dispatch emits and checks for listeners. With
// batch_size 64, flushing 150 results takes three dispatches, so one id can arrive in several
// batches.
GDX_CLASS(JobQueue, "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("A priority queue of jobs and the executors that run them.", kClassDescription)
    .method<&JobQueue::queued_jobs>("queued_jobs")
    .doc(
        "The jobs nothing has claimed yet: runnable ones in run order, then parked ones. On a "
        "[code]MANUAL[/code] queue every job it took and has not run.")
    .method<&JobQueue::run_queued>("run_queued", {"job"})
    .unbound()
    .doc(kRunQueuedDescription)
    .method<&JobQueue::withdraw>("withdraw", {"job"})
    .unbound()
    .doc(
        "Takes the job back if nothing has claimed it, without running or finalizing it. The job is "
        "[code]WAITING[/code] with its cycle still open: [method Job.complete] delivers it with results the "
        "script sets, [method Job.discard] ends it, or a queue can take it again.")
    .method<&JobQueue::create>("create", {"priority", "batch_size", "num_threads"})
    .defaults(64, 4)
    .doc(
        "A queue at the priority on Godot threads. [param num_threads] of [code]0[/code] runs its jobs on "
        "the main thread, in a deferred call.")
    .method<&JobQueue::create_with_driver>("create_with_driver",
                                           {"priority", "driver", "batch_size", "num_threads"})
    .defaults(64, 4)
    .doc("A queue whose jobs run on the given driver.")
    .method<&JobQueue::enqueue>("enqueue", {"job"})
    .unbound()
    .doc("Adds immediately runnable work. Returns whether the queue took it.")
    .method<&JobQueue::park>("park", {"job"})
    .unbound()
    .doc("Holds work until [method admit_parked]; work enqueued meanwhile overtakes it.")
    .method<&JobQueue::enqueue_array>("enqueue_array", {"jobs"})
    .unbound()
    .doc("Adds several runnable jobs in order. Returns how many the queue took.")
    .method<&JobQueue::park_array>("park_array", {"jobs"})
    .unbound()
    .doc("Holds several jobs in order until [method admit_parked]. Returns how many the queue took.")
    .method<&JobQueue::admit_parked>("admit_parked")
    .unbound()
    .doc("Makes held jobs runnable behind those already runnable. A [JobWorker] calls it each frame.")
    .method<&JobQueue::size>("size")
    .doc("Jobs waiting, held or running.")
    .method<&JobQueue::parked_count>("parked_count")
    .doc("Jobs held until the next [method admit_parked].")
    .method<&JobQueue::running_count>("running_count")
    .doc("Jobs an executor has claimed and not handed back, including render jobs still on a lane.")
    .method<&JobQueue::pending_result_count>("pending_result_count")
    .doc("Finished jobs waiting for their main-thread dispatch.")
    .method<&JobQueue::shutdown>("shutdown")
    .unbound()
    .doc(
        "Joins every executor and discards work not yet delivered. Discarded jobs return to "
        "[code]Job.Status.WAITING[/code] and may be submitted again. Main thread only.")
    .method<&JobQueue::recreate>("recreate")
    .doc("A fresh queue configured like this one, with a driver of the same kind.")
    .method<&JobQueue::flush>("flush")
    .unbound()
    .doc(
        "Delivers finished work now: runs what a main-thread queue holds, waits for running jobs and "
        "delivers every result. For tests and tools. Returns how many jobs it finalized; 0, without waiting, "
        "inside delivery or its own running job.")
    .method<&JobQueue::job_rejection>("job_rejection", {"job"})
    .doc("Why the job cannot be submitted now, or an empty string when it can.")
    .method<&JobQueue::priority_name>("priority_name", {"priority"})
    .doc("The name of a priority: [code]Low[/code], [code]Normal[/code] or [code]High[/code].")
    .method<&JobQueue::get_id>("get_id")
    .method<&JobQueue::get_priority>("get_priority")
    .method<&JobQueue::get_batch_size>("get_batch_size")
    .method<&JobQueue::get_num_threads>("get_num_threads")
    .method<&JobQueue::get_driver>("get_driver")
    .method<&JobQueue::is_exiting>("is_exiting")
    .method<&JobQueue::get_stats>("get_stats")
    .signal<gdx::StringName, gdx::TypedArray<gdx::Ref<Job>>>("batched", {"id", "jobs"})
    .doc(
        "Emitted on the main thread for each id-grouped batch, after the managing [JobWorker]'s consumers. "
        "Listeners share [param jobs] and must not modify it.")
    .property("id", "get_id")
    .doc("Names the queue in warnings and trace captures.")
    .property("priority", "get_priority")
    .doc("LOW, NORMAL or HIGH.")
    .property("batch_size", "get_batch_size")
    .doc("The most finished jobs one main-thread dispatch takes.")
    .property("num_threads", "get_num_threads")
    .doc("The executors the driver runs; 0 on the main thread.")
    .property("driver", "get_driver")
    .doc("Where the queue runs its jobs, as [method create_with_driver] chose.")
    .property("exiting", "is_exiting")
    .doc("Whether the queue has stopped taking work.")
    .property("stats", "get_stats")
    .doc("Where the queue adds its delivery totals.");

}  // namespace qj
