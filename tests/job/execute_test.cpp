// The run of a job on executors: every path stores its results before the key is handed back,
// each key comes back once; work hooks and workloads that return no dictionary or cannot be
// called; hooks inherited from a base script; trace spans; the properties an executor reads.
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "job/job_fixture.h"

namespace qj::job_test {
namespace {

Value dict_with(const char *key, const Value &value) {
  Value d = Value::dictionary();
  d.set(Value(key), value);
  return d;
}

std::shared_ptr<Script> process_thread_returning(std::function<Value()> make) {
  auto script = std::make_shared<Script>();
  script->methods["_process_thread"] = [make](const Call &) { return make(); };
  return script;
}

struct DriverCase {
  const char *what;
  JobDriverKind kind;
  std::uint64_t threads;
};

class ExecutionPaths : public JobTest, public ::testing::WithParamInterface<DriverCase> {};

// Jobs of every CPU path on one driver: a workload callable, a _process_thread override, a plain
// job and an invalid workload. Each key is handed back once, and the dispatch finds its results.
TEST_P(ExecutionPaths, EveryPathStoresItsResultsBeforeTheKeyComesBack) {
  JobBench bench(GetParam().kind, GetParam().threads);
  std::atomic<int> without_results{0};
  bench.on_dispatch([&](Key, const gdx::Ref<Job> &job) {
    std::lock_guard lock(job->result_slots().mutex);
    if (!job->result_slots().pending_results) without_results.fetch_add(1);
  });
  std::vector<Value> jobs;
  std::vector<std::int64_t> expected;
  for (int i = 0; i < 24; ++i) {
    Value job;
    switch (i % 4) {
      case 0:
        job = make_job("workload");
        engine.set(job, "workload", engine.callable([i](const Call &) { return dict_with("n", Value(i)); }));
        expected.push_back(i);
        break;
      case 1:
        job = make_job("script", process_thread_returning([i] { return dict_with("n", Value(i)); }));
        expected.push_back(i);
        break;
      case 2:
        job = make_job("plain");
        expected.push_back(-1);
        break;
      default: {
        job = make_job("invalid");
        const Value target = engine.instantiate("Node");
        engine.set(job, "workload", engine.method_callable(target, "no_such_method"));
        engine.free(target);
        expected.push_back(-1);
      }
    }
    ASSERT_TRUE(bench.submit(job));
    jobs.push_back(job);
  }
  ASSERT_TRUE(bench.deliver_all(engine));
  const std::vector<Key> keys = bench.finalized();
  EXPECT_EQ(keys.size(), jobs.size());
  EXPECT_EQ(std::set<Key>(keys.begin(), keys.end()).size(), jobs.size()) << "a key came back twice";
  EXPECT_EQ(without_results.load(), 0);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Value results = prop(jobs[i], "results");
    EXPECT_EQ(status(jobs[i]), JobStatus::COMPLETED);
    EXPECT_EQ(prop(jobs[i], "failure").as_int(), 0);
    if (expected[i] < 0) {
      EXPECT_EQ(results.size(), 0u) << i;
    } else {
      EXPECT_EQ(results.get(Value("n")).as_int(), expected[i]);
    }
  }
  EXPECT_EQ(errors_containing("Job: 'invalid' has no valid workload.").size(), 6u);
  EXPECT_TRUE(errors_containing("must return a Dictionary").empty()) << "a plain job returns {} silently";
}

INSTANTIATE_TEST_SUITE_P(Drivers, ExecutionPaths,
                         ::testing::Values(DriverCase{"MainThreadDrain", JobDriverKind::MAIN_THREAD, 0},
                                           DriverCase{"EngineThreads", JobDriverKind::GODOT_THREADS, 4},
                                           DriverCase{"NativeThreads", JobDriverKind::NATIVE_THREADS, 3},
                                           DriverCase{"WorkerThreadPool", JobDriverKind::WORKER_THREAD_POOL,
                                                      2}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(JobTest, WorkThatReturnsNoDictionaryIsReportedAndLeavesEmptyResults) {
  const Value queue = make_queue();
  const std::vector<Value> returned = {Value(), Value(7), Value::array()};
  std::vector<Value> jobs;
  for (const Value &value : returned)
    jobs.push_back(make_job("odd", process_thread_returning([value] { return value; })));
  Value workload = make_job("odd");
  engine.set(workload, "workload", engine.callable([](const Call &) { return Value("text"); }));
  jobs.push_back(workload);
  for (const Value &job : jobs) ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  for (const Value &job : jobs) {
    EXPECT_EQ(prop(job, "results").size(), 0u);
    EXPECT_EQ(prop(job, "failure").as_int(), 0);
  }
  EXPECT_EQ(errors_containing("Job: Workload 'odd' must return a Dictionary.").size(), jobs.size());
}

// A hook the engine cannot call is reported with its name and the reason; a work hook then acts
// as one that returned nothing. Before, the failure was silent and the default ran instead.
TEST_F(JobTest, AHookCallThatFailsIsReportedWithTheHooksName) {
  const Value queue = make_queue();
  auto script = process_thread_returning([] { return dict_with("ran", Value(true)); });
  script->arg_counts["_process_thread"] = 1;
  script->methods["_should_deliver"] = [](const Call &) { return Value(false); };
  script->arg_counts["_should_deliver"] = 2;
  const Value job = make_job("broken", script);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(
      errors_containing("Job: 'broken' could not call _process_thread(): the method expects 1 argument(s).")
          .size(),
      1u);
  EXPECT_EQ(errors_containing("Job: Workload 'broken' must return a Dictionary.").size(), 1u);
  EXPECT_EQ(
      errors_containing("Job: 'broken' could not call _should_deliver(): the method expects 2 argument(s).")
          .size(),
      1u);
  EXPECT_EQ(status(job), JobStatus::COMPLETED) << "a failed _should_deliver delivers, as the default does";
}

TEST_F(JobTest, HooksInheritedFromABaseScriptRun) {
  const Value queue = make_queue();
  std::vector<std::string> events;
  auto base = std::make_shared<Script>();
  base->methods["_process_thread"] = [](const Call &) { return dict_with("from", Value("base")); };
  base->methods["_teardown"] = [&events](const Call &) {
    events.push_back("base _teardown");
    return Value();
  };
  base->methods["_should_deliver"] = [&events](const Call &) {
    events.push_back("base _should_deliver");
    return Value(true);
  };
  auto child = std::make_shared<Script>();
  child->base = base;
  child->methods["_teardown"] = [&events](const Call &) {
    events.push_back("child _teardown");
    return Value();
  };
  const Value job = make_job("derived", child);
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(prop(job, "results").get(Value("from")).as_string(), "base");
  EXPECT_EQ(events, (std::vector<std::string>{"base _should_deliver", "child _teardown"}));
}

TEST_F(JobTest, TracingShowsSubmitExecuteWorkloadAndCompletionSpans) {
  auto sink = std::make_shared<SpanSink>();
  Trace::install_native_sink(sink);
  Trace::set_enabled(true);
  const Value queue = make_queue();
  const Value job = make_job("traced");
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  Trace::set_enabled(false);
  EXPECT_EQ(sink->events(),
            (std::vector<std::string>{"begin submit", "end submit", "begin execute", "begin workload",
                                      "end workload", "end execute", "begin completion", "end completion"}));
  EXPECT_EQ(sink->owners(), (std::vector<std::string>{prop(queue, "id").as_string(), "traced"}))
      << "the queue and then the job register their labels, once each";
}

// An object whose release reads a job's property on another thread and waits for it, as the
// last reference to a render context does when its release joins lanes that read the job. The
// reader is joined by the test, after the release.
struct ReadsJobWhenReleased {
  ReadsJobWhenReleased(qjhost::Engine &e, Value j) : engine(&e), job(std::move(j)) {}
  ReadsJobWhenReleased(const ReadsJobWhenReleased &) = delete;
  ReadsJobWhenReleased &operator=(const ReadsJobWhenReleased &) = delete;
  ~ReadsJobWhenReleased() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> read = done->get_future();
    *reader = std::thread([engine = engine, job = job, done] {
      engine->get(job, "id");
      done->set_value();
    });
    *in_time = read.wait_for(kPatience / 4) == std::future_status::ready;
  }
  qjhost::Engine *engine;
  Value job;
  std::shared_ptr<bool> in_time = std::make_shared<bool>(false);
  std::shared_ptr<std::thread> reader = std::make_shared<std::thread>();
};

// Setters swap under the job's bind and release the former value after it; before, the release
// ran under the exclusive bind, and a release that waits for a reader of the job deadlocked.
TEST_F(JobTest, ASetterReleasesTheFormerValueAfterTheBind) {
  const Value job = make_job("swapped");
  std::shared_ptr<bool> in_time;
  std::shared_ptr<std::thread> reader;
  {
    auto guard = std::make_shared<ReadsJobWhenReleased>(engine, job);
    in_time = guard->in_time;
    reader = guard->reader;
    engine.set(job, "workload", engine.callable([guard](const Call &) { return Value(); }));
  }
  engine.set(job, "workload", engine.callable([](const Call &) { return Value(); }));
  if (reader->joinable()) reader->join();
  EXPECT_TRUE(*in_time) << "the reader waited for the setter's bind";
}

// A sink that holds the run at the start of its "workload" span (its second span, after
// "execute") until the main thread has renamed the job. The gate makes no engine call and uses
// relaxed atomics only, so it orders nothing between the two threads.
class GateSink final : public TraceSink {
 public:
  std::int64_t begin(gdx::ObjectId, const gdx::StringName &, JobTraceKind, std::int64_t) override {
    if (std::this_thread::get_id() == main_ || ++executor_spans_ != 2) return 0;
    arrived.store(true, std::memory_order_relaxed);
    while (!renamed.load(std::memory_order_relaxed)) std::this_thread::yield();
    return 0;
  }
  void end(std::int64_t) override {}
  void register_owner(gdx::ObjectId, const gdx::StringName &) override {}
  void register_thread(const gdx::StringName &) override {}

  std::atomic<bool> arrived{false};
  std::atomic<bool> renamed{false};

 private:
  const std::thread::id main_ = std::this_thread::get_id();
  int executor_spans_ = 0;  // the one executor's own
};

// Executors copy the plain properties under a short shared bind. Here the job is renamed after
// its run began and before the run reads its workload and id: ThreadSanitizer reports the
// unsynchronized read this replaced.
TEST_F(JobTest, PropertiesChangedWhileAJobRunsAreReadUnderTheBind) {
  auto gate = std::make_shared<GateSink>();
  Trace::install_native_sink(gate);
  Trace::set_enabled(true);
  const Value queue = make_queue(kGodotThreads, 1);
  const Value job = make_job("before", process_thread_returning([] { return Value(); }));
  ASSERT_TRUE(enqueue(queue, job));
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!gate->arrived.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  engine.set(job, "id", Value::string_name("after"));
  gate->renamed.store(true, std::memory_order_relaxed);
  ASSERT_TRUE(gate->arrived.load(std::memory_order_relaxed)) << "the run never began";
  ASSERT_TRUE(deliver_all(queue));
  Trace::set_enabled(false);
  EXPECT_EQ(errors_containing("Job: Workload 'after' must return a Dictionary.").size(), 1u)
      << "the run reads the id as it is when the run reads it";
}

}  // namespace
}  // namespace qj::job_test

namespace qj::job_test {
namespace {

class DictionaryOutput final : public ErasedOutput {
 public:
  gdx::Dictionary to_dictionary() const override {
    gdx::Dictionary out;
    out.set("native", true);
    return out;
  }
};

class OutputWork final : public ThreadWork {
 public:
  std::unique_ptr<ErasedOutput> run() override { return std::make_unique<DictionaryOutput>(); }
};

class LaneOnlyWork final : public RenderWork {
 public:
  RenderResult run() override { return std::make_unique<DictionaryOutput>(); }
  void lane_changed(const LaneHandle &) override {}
};

// Native work runs instead of the workload and the hooks; its output becomes the results at
// finalization, and work that cannot run on an executor fails the job with its text.
TEST_F(JobTest, NativeWorkIsDeliveredThroughItsOutputOrItsFailure) {
  const Value queue = make_queue();
  auto script = std::make_shared<Script>();
  bool hook_ran = false;
  script->methods["_process_thread"] = [&hook_ran](const Call &) {
    hook_ran = true;
    return Value::dictionary();
  };
  const Value done = to_host(Job::from_thread_work("native", std::make_unique<OutputWork>()).variant());
  engine.attach_script(done, script);
  const Value lane_only =
      to_host(Job::from_render_work("lane only", std::make_unique<LaneOnlyWork>()).variant());
  ASSERT_TRUE(enqueue(queue, done));
  ASSERT_TRUE(enqueue(queue, lane_only));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_FALSE(hook_ran);
  EXPECT_TRUE(prop(done, "results").get(Value("native")).as_bool());
  EXPECT_EQ(prop(done, "failure").as_int(), 0);
  EXPECT_EQ(prop(lane_only, "failure").as_int(), 7);
  EXPECT_EQ(prop(lane_only, "results").get(Value("error")).as_string(),
            "render work cannot run on a queue executor");
  EXPECT_TRUE(engine.prints().empty()) << "the failure text is not printed";
}

}  // namespace
}  // namespace qj::job_test
