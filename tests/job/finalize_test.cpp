// complete() and discard(): the order of signals and hooks, status and is_submittable inside the
// handlers and after, every refusal, calls from another thread, a _should_deliver that submits
// its job, and native output that cannot become results.
#include <functional>
#include <thread>

#include "job/job_fixture.h"

namespace qj::job_test {
namespace {

// A script that notes each hook with the job's status and is_submittable, and handlers of both
// signals that do the same. Main thread.
class Recorder {
 public:
  // The script and signal handlers capture this, so a Recorder has to outlive its job's last hook
  // or signal, and must not be copied or moved once built.
  Recorder(qjhost::Engine &engine, bool deliver = true) : engine_(engine) {
    script_ = std::make_shared<Script>();
    for (const char *hook : {"_completed", "_discarded", "_teardown"})
      script_->methods[hook] = [this, hook](const Call &c) {
        note(hook, c.self);
        return Value();
      };
    // The hook is noted before before_answer runs, so the recorded status is the one the job had
    // when it was asked, even if the callback then submits the job.
    script_->methods["_should_deliver"] = [this, deliver](const Call &c) {
      note("_should_deliver", c.self);
      if (before_answer) before_answer(c.self);
      return Value(deliver);
    };
  }

  // Call it before the call under test. on_completed is looked up when the signal fires, so a test
  // may still set it after attaching.
  void attach(const Value &job) {
    engine_.attach_script(job, script_);
    engine_.connect(job, "completed", engine_.callable([this](const Call &c) {
      if (on_completed) on_completed(c.args[0]);
      events.push_back("completed");
      return Value();
    }));
    engine_.connect(job, "discarded", engine_.callable([this](const Call &) {
      events.push_back("discarded");
      return Value();
    }));
    job_ = job;
  }

  std::vector<std::string> events;  // hook and signal names, in order
  std::vector<std::string> states;  // "<name> <status> <submittable>"
  std::function<void(const Value &)> before_answer;
  std::function<void(const Value &)> on_completed;

 private:
  // Only the script's hooks come through here. The signal handlers push to events alone, so states
  // never has an entry for completed or discarded.
  void note(const std::string &name, const Value &self) {
    events.push_back(name);
    states.push_back(name + " " + status_name(testing::status_of(engine_, self)) + " " +
                     (engine_.call_ok(self, "is_submittable").as_bool() ? "yes" : "no"));
  }

  qjhost::Engine &engine_;
  std::shared_ptr<Script> script_;
  Value job_;
};

using Strings = std::vector<std::string>;

// Each row is one case: before brings a fresh job to its starting state, a Recorder is attached,
// and a single call is made. Empty events mean that the call was refused or had nothing to do, and
// the status then stays as before had left it.
TEST_F(JobTest, CompleteAndDiscardRunSignalsAndHooksInOrder) {
  struct Case {
    const char *what;
    std::function<void(const Value &)> before;  // brings the job into the case's state
    const char *call;
    bool deliver;
    Strings events;
    JobStatus status_after;
    const char *warning;  // the one warning expected, or empty
  };
  // A declined completion ends as a discard: after _should_deliver comes the discarded signal, and
  // the status is WAITING, not COMPLETED. The already-finalized warning belongs to complete();
  // discarding a delivered oneshot job does nothing and prints nothing.
  const std::vector<Case> cases = {
      {"complete a new job", nullptr, "complete", true,
       Strings{"_should_deliver", "completed", "_completed", "_teardown"}, JobStatus::COMPLETED, ""},
      {"complete, _should_deliver declines", nullptr, "complete", false,
       Strings{"_should_deliver", "discarded", "_discarded", "_teardown"}, JobStatus::WAITING, ""},
      {"discard a new job", nullptr, "discard", true, Strings{"discarded", "_discarded", "_teardown"},
       JobStatus::WAITING, ""},
      {"complete twice", [&](const Value &job) { engine.call_ok(job, "complete"); }, "complete", true,
       Strings{}, JobStatus::COMPLETED, "Job: 'case' was already finalized. Submit it again to complete it."},
      {"complete after discard", [&](const Value &job) { engine.call_ok(job, "discard"); }, "complete", true,
       Strings{}, JobStatus::WAITING, "Job: 'case' was already finalized. Submit it again to complete it."},
      {"discard a delivered oneshot job", [&](const Value &job) { engine.call_ok(job, "complete"); },
       "discard", true, Strings{}, JobStatus::COMPLETED, ""},
      {"discard a delivered continuous job",
       [&](const Value &job) {
         // With process at 1 the job counts as continuous, so unlike in the oneshot row above,
         // discard() after a delivery still runs the discard hooks and takes the status from
         // COMPLETED back to WAITING.
         engine.set(job, "process", Value(1));
         engine.call_ok(job, "complete");
       },
       "discard", true, Strings{"discarded", "_discarded", "_teardown"}, JobStatus::WAITING, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Value job = make_job("case");
    Value stored = Value::dictionary();
    stored.set(Value("kept"), Value(1));
    engine.set(job, "results", stored);
    if (c.before) c.before(job);
    // Attached after before has run, so the hooks and signals of that setup call do not count as
    // events of the case.
    Recorder recorder(engine, c.deliver);
    recorder.attach(job);
    engine.clear_prints();
    engine.call_ok(job, c.call);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(status(job), c.status_after);
    EXPECT_TRUE(engine.call_ok(job, "is_submittable").as_bool());
    const std::vector<qjhost::Print> prints = engine.prints();
    if (*c.warning) {
      ASSERT_EQ(prints.size(), 1u);
      EXPECT_EQ(prints[0].text(), c.warning);
    } else {
      // The streamed message is evaluated only when the expectation fails, so prints[0] is never
      // read from an empty vector.
      EXPECT_TRUE(prints.empty()) << prints[0].text();
    }
    // Every list here that is not empty ends in _teardown, so the entry before it tells the
    // outcome: for the declined completion, index 4 - 2 = 2 is _discarded. The empty check comes
    // first because size() - 2 would wrap around.
    const bool discarded = !c.events.empty() && c.events[c.events.size() - 2] == "_discarded";
    if (discarded) {
      EXPECT_EQ(prop(job, "results").size(), 0u) << "discarding empties the results";
      // A different dictionary must take the old one's place; if discard() cleared it in place,
      // whoever still holds the earlier results would see them vanish.
      EXPECT_FALSE(prop(job, "results").same_store(stored));
    } else if (!c.events.empty()) {
      EXPECT_TRUE(prop(job, "results").same_store(stored)) << "no run: the results stay as they were";
    }
  }
}

TEST_F(JobTest, HandlersSeeTheFinalStatusAndAJobThatCannotBeSubmitted) {
  Value job = make_job("seen");
  Recorder recorder(engine);
  recorder.attach(job);
  // Connected after the Recorder's own handler and expected to run second, so its entry lands at
  // index 2, behind _should_deliver and completed.
  engine.connect(job, "completed", engine.callable([&](const Call &) {
    recorder.events.push_back("completed " + status_name(status(job)) + " " +
                              (engine.call_ok(job, "is_submittable").as_bool() ? "yes" : "no"));
    return Value();
  }));
  bool same = false;
  recorder.on_completed = [&](const Value &results) {
    // results is const, so the write goes through a copy of the Value. The copy refers to the same
    // dictionary, which is why the key is expected in the job's own results.
    Value shared = results;
    shared.set(Value("seen by the first handler"), Value(true));
    same = results.same_store(prop(job, "results"));
  };
  engine.call_ok(job, "complete");
  EXPECT_TRUE(same) << "handlers get the job's results dictionary itself";
  EXPECT_TRUE(prop(job, "results").has(Value("seen by the first handler")));
  // is_submittable turns from yes to no between _should_deliver and the later hooks, so a handler
  // sees the job as closed to submission until its finalization has ended.
  EXPECT_EQ(recorder.states,
            (Strings{"_should_deliver WAITING yes", "_completed COMPLETED no", "_teardown COMPLETED no"}));
  EXPECT_EQ(recorder.events[2], "completed COMPLETED no");

  Value other = make_job("gone");
  Recorder discard(engine);
  discard.attach(other);
  engine.call_ok(other, "discard");
  EXPECT_EQ(discard.states, (Strings{"_discarded WAITING no", "_teardown WAITING no"}));
}

TEST_F(JobTest, CompleteInsideItsOwnFinalizationAndOnAQueuedJobIsRefused) {
  Value job = make_job("inner");
  Recorder recorder(engine);
  recorder.attach(job);
  // The inner complete() comes while the outer one is still emitting. It must only warn; the outer
  // call then finishes, so each event is there once.
  recorder.on_completed = [&](const Value &) { engine.call_ok(job, "complete"); };
  engine.call_ok(job, "complete");
  EXPECT_EQ(warnings_containing("Job: Cannot complete 'inner' while it is finalizing.").size(), 1u);
  EXPECT_EQ(recorder.events, (Strings{"_should_deliver", "completed", "_completed", "_teardown"}));

  const Value queue = make_queue(kManual);
  Value queued = make_job("queued");
  ASSERT_TRUE(enqueue(queue, queued));
  engine.clear_prints();
  engine.call_ok(queued, "complete");
  engine.call_ok(queued, "discard");
  EXPECT_EQ(warnings_containing("Job: Cannot complete 'queued' while a queue owns it.").size(), 1u);
  EXPECT_EQ(warnings_containing("Job: Cannot discard 'queued' while a queue owns it.").size(), 1u);
  EXPECT_EQ(status(queued), JobStatus::QUEUED);
}

// Without the main-thread check first, complete() from another thread ran _should_deliver there,
// and discard() cleared the finalized mark of a delivered continuous job before finalization
// refused: a later complete() then delivered that cycle a second time.
TEST_F(JobTest, CompleteAndDiscardFromAnotherThreadChangeNothing) {
  Value job = make_job("elsewhere");
  Recorder recorder(engine);
  recorder.attach(job);
  // The thread is joined before the events are read, so the Recorder's plain vectors need no lock.
  std::thread([&] { engine.call(job, "complete"); }).join();
  EXPECT_TRUE(recorder.events.empty()) << "_should_deliver ran off the main thread";
  EXPECT_EQ(errors_containing("Job: 'elsewhere' must be finalized on the main thread.").size(), 1u);
  EXPECT_EQ(status(job), JobStatus::WAITING);

  Value continuous = make_job("continuous");
  engine.set(continuous, "process", Value(1));
  engine.call_ok(continuous, "complete");
  Recorder after(engine);
  after.attach(continuous);
  engine.clear_prints();
  std::thread([&] { engine.call(continuous, "discard"); }).join();
  EXPECT_EQ(errors_containing("Job: 'continuous' must be finalized on the main thread.").size(), 1u);
  engine.call_ok(continuous, "complete");
  EXPECT_TRUE(after.events.empty()) << "the delivered cycle was delivered again";
  EXPECT_EQ(warnings_containing("Job: 'continuous' was already finalized.").size(), 1u);
  EXPECT_EQ(status(continuous), JobStatus::COMPLETED);
}

// A _should_deliver that submits its job: complete() looks again once the hook returned, stops
// with the queue-owns-it warning, and the queued cycle is delivered once, later.
TEST_F(JobTest, AShouldDeliverThatSubmitsTheJobLeavesItToTheQueue) {
  const Value queue = make_queue();
  Value job = make_job("again");
  Recorder recorder(engine);
  recorder.attach(job);
  // The hook runs a second time when the queue delivers the job; the flag keeps it from submitting
  // once more then.
  bool submitted = false;
  recorder.before_answer = [&](const Value &self) {
    if (!submitted) submitted = enqueue(queue, self);
  };
  engine.call_ok(job, "complete");
  ASSERT_TRUE(submitted);
  EXPECT_EQ(warnings_containing("Job: Cannot complete 'again' while a queue owns it.").size(), 1u);
  EXPECT_EQ(recorder.events, Strings{"_should_deliver"});
  ASSERT_TRUE(deliver_all(queue));
  // The first entry is left from the refused complete(); the other four are the queue's own
  // delivery, which asks _should_deliver again.
  EXPECT_EQ(recorder.events,
            (Strings{"_should_deliver", "_should_deliver", "completed", "_completed", "_teardown"}));
  EXPECT_EQ(status(job), JobStatus::COMPLETED);
}

// The work below returns this output normally, so the failure appears only when the output is
// turned into a dictionary, after run() itself has succeeded.
class ThrowingOutput final : public ErasedOutput {
 public:
  gdx::Dictionary to_dictionary() const override { throw std::runtime_error("no results"); }
};

class ThrowingOutputWork final : public ThreadWork {
 public:
  std::unique_ptr<ErasedOutput> run() override { return std::make_unique<ThrowingOutput>(); }
};

// Native output that throws while it becomes a dictionary fails the job as native work that
// raised; before, the exception left the job finalizing for good.
TEST_F(JobTest, NativeOutputThatThrowsFailsTheJobAndEndsItsFinalization) {
  const Value queue = make_queue();
  gdx::Ref<Job> native = Job::from_thread_work("native", std::make_unique<ThrowingOutputWork>());
  const Value job = to_host(native.variant());
  ASSERT_TRUE(enqueue(queue, job));
  ASSERT_TRUE(deliver_all(queue));
  EXPECT_EQ(status(job), JobStatus::COMPLETED);
  EXPECT_EQ(prop(job, "failure").as_int(), 7);
  EXPECT_EQ(prop(job, "results").get(Value("error")).as_string(), "the Native workload panicked");
  EXPECT_TRUE(engine.call_ok(job, "is_submittable").as_bool()) << "no longer finalizing";
}

}  // namespace
}  // namespace qj::job_test
