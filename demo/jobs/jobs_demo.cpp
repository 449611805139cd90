// The jobs demo: the library linked into the simulated engine, jobs made and set up as a script
// makes them, and run the way a queue runs them: admitted (the cycle begins), executed on the
// main-thread drain by the job's own execution, and delivered by a deferred dispatch that asks
// _should_deliver and finalizes: the steps a queue takes, shown one by one (the main demo uses
// the queues, Jobs and JobWorker themselves).
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/runner.h"
#include "core/shared.h"
#include "drivers/main_thread.h"
#include "gdx/callable.h"
#include "job/class.h"
#include "job/execute.h"
#include "lib/entry.h"
#include "qjhost/host.h"

namespace {

using qjhost::Call;
using qjhost::Value;

// Just enough of a queue to run jobs on the main thread. Main thread.
class DemoQueue {
 public:
  // The callbacks hold the state only weakly. A dispatch that is still pending when the queue is
  // destroyed fails to lock it and returns nil without touching anything.
  DemoQueue() : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    shared_ = std::make_shared<qj::QueueShared>([weak] {
      // The dispatch is posted as a deferred call, so it does not run inside the code that asks
      // for it.
      gdx::Callable::custom("DemoQueue.dispatch", [weak](gdx::Args) {
        if (auto state = weak.lock()) state->dispatch();
        return gdx::Variant();
      }).call_deferred();
    });
    state_->shared = shared_;
    driver_.start(std::make_shared<qj::Runner>(shared_, &qj::Execution::run, [] {}), qj::ExecutorConfig{});
  }
  ~DemoQueue() {
    // The queue is stopped before the driver is joined, and the members are released only after
    // both calls have returned.
    shared_->stop();
    driver_.join();
  }

  void submit(const Value &value) {
    gdx::Ref<qj::Job> job = gdx::Ref<qj::Job>::from_variant(gdx::Variant::from_raw(value.raw()));
    // A refused job never enters owned, so it cannot keep idle() from becoming true.
    if (std::optional<std::string> reason = job->device_rejection()) {
      std::printf("  refused: %s\n", reason->c_str());
      return;
    }
    qj::Job::begin_cycle(job);
    // The job is stored before its key is accepted, because dispatch() gets back only keys and
    // looks the jobs up here. Jobs in flight at the same time therefore need different ids.
    state_->owned[job.id().value] = job;
    shared_->accept(std::vector<qj::Key>{job.id().value}, false);
    driver_.notify(1);
  }
  bool idle() const { return state_->owned.empty(); }

 private:
  struct State {
    std::weak_ptr<qj::QueueShared> shared;
    std::map<qj::Key, gdx::Ref<qj::Job>> owned;
    void dispatch() {
      auto queue = shared.lock();
      if (!queue) return;
      queue->begin_dispatch();
      for (qj::Key key : queue->take_results(64).keys) {
        // The local reference keeps the job alive through finalize(). The entry is erased first,
        // so handlers called from there find the job no longer owned. Each key must still be in
        // owned, since the index operator would otherwise create an empty reference.
        gdx::Ref<qj::Job> job = std::move(owned[key]);
        owned.erase(key);
        job->set_status(qj::JobStatus::DISPATCHED);
        // should_deliver() is evaluated first, after the status has become DISPATCHED, and its
        // answer is handed to finalize().
        job->finalize(qj::Job::should_deliver(job));
      }
    }
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<qj::QueueShared> shared_;
  qj::MainThreadDriver driver_;
};

Value dictionary(const char *key, const Value &value) {
  Value d = Value::dictionary();
  d.set(Value(key), value);
  return d;
}

// Prints the job's results when it completes, as a script's handler of `completed` would.
void print_on_completed(qjhost::Engine &engine, const Value &job, std::string label) {
  // The label is captured by value because the handler runs after this function has returned. Its
  // first argument is the results value that gets printed.
  engine.connect(job, "completed", engine.callable([label](const Call &c) {
    std::printf("  %s completed with %s\n", label.c_str(), c.args[0].to_string().c_str());
    return Value();
  }));
}

}  // namespace

int main() {
  qjhost::Engine engine;
  engine.load_entry(&quelt_jobs_library_init);
  engine.initialize();
  engine.startup();
  {
    // The queue and the script values live in this inner block so that they are released before
    // shutdown() and deinitialize() below.
    DemoQueue queue;

    std::printf("== a job built from a workload callable\n");
    const Value sum_job =
        engine.call_ok(engine.instantiate("Job"), "from_workload",
                       {Value::string_name("sum"),
                        engine.callable([](const Call &) { return dictionary("sum", Value(1 + 2 + 3)); })});
    print_on_completed(engine, sum_job, "'sum'");
    queue.submit(sum_job);

    std::printf("== a job whose script overrides _process_thread\n");
    auto roll = std::make_shared<qjhost::Script>();
    roll->path = "res://roll_job.gd";
    roll->methods["_process_thread"] = [](const Call &) { return dictionary("roll", Value(4)); };
    const Value roll_job = engine.instantiate("Job");
    engine.set(roll_job, "id", Value::string_name("roll"));
    engine.attach_script(roll_job, roll);
    // The handler is connected before the job is submitted, so the completion cannot be missed.
    print_on_completed(engine, roll_job, "'roll'");
    queue.submit(roll_job);

    std::printf("== a RENDER job in a headless run, falling back to the CPU\n");
    auto render = std::make_shared<qjhost::Script>();
    render->path = "res://shade_job.gd";
    render->methods["_process_thread"] = [](const Call &) {
      return dictionary("shaded_on", Value("the CPU"));
    };
    const Value render_job = engine.instantiate("Job");
    engine.set(render_job, "id", Value::string_name("shade"));
    // Kind and fallback have to be set before submit(), which asks for a device rejection straight
    // away.
    engine.set(render_job, "kind", Value(1));      // Job.Kind.RENDER
    engine.set(render_job, "fallback", Value(2));  // Job.Fallback.CPU_PATH
    engine.attach_script(render_job, render);
    const Value shared = engine.call_ok(engine.instantiate("JobRenderContext"), "get_shared");
    std::printf("  the shared render context has a device: %s\n",
                engine.call_ok(shared, "is_device_available").as_bool() ? "yes" : "no");
    print_on_completed(engine, render_job, "'shade'");
    queue.submit(render_job);

    // Submitting only queues the jobs; the engine frames run here let the main-thread drain and
    // the deferred dispatches do their work. The loop ends once the queue owns no job.
    engine.frames_until([&] { return queue.idle(); });
    std::printf("== after delivery\n");
    // The queue has dropped its references by now, but these values still hold the jobs, so their
    // final state can be read.
    for (const Value &job : {sum_job, roll_job, render_job})
      std::printf("  %s: status %lld, failure %lld, results %s\n", engine.get(job, "id").as_string().c_str(),
                  static_cast<long long>(engine.get(job, "status").as_int()),
                  static_cast<long long>(engine.get(job, "failure").as_int()),
                  engine.get(job, "results").to_string().c_str());
  }
  engine.shutdown();
  engine.deinitialize();
  return 0;
}
