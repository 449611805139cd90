// The hooks as the library's own threads call them: a native sink's precedence, names on the
// calling thread, and script sinks released on one thread while another is calling them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gdx/variant.h"
#include "trace/sink.h"
#include "trace_fixture.h"

namespace qj::trace_test {
namespace {

using Calls = std::vector<std::string>;

// Writes each hook call down as text, so a test can compare whole sequences, arguments included.
// Unlike a script sink it is called directly in C++.
class NativeRecorder : public TraceSink {
 public:
  std::int64_t begin(gdx::ObjectId owner, const gdx::StringName &operation, JobTraceKind kind,
                     std::int64_t correlation) override {
    add("begin(" + std::to_string(owner.value) + ", " + operation.utf8() + ", " +
        std::to_string(to_int(kind)) + ", " + std::to_string(correlation) + ")");
    // A fixed token that a script sink counting from 1 would not give on its first begin, so the
    // token alone shows which sink answered.
    return 11;
  }
  void end(std::int64_t token) override { add("end(" + std::to_string(token) + ")"); }
  void register_owner(gdx::ObjectId owner, const gdx::StringName &label) override {
    add("register_owner(" + std::to_string(owner.value) + ", " + label.utf8() + ")");
  }
  void register_thread(const gdx::StringName &label) override {
    add("register_thread(" + label.utf8() + ")");
  }

  // Empties the list while returning it, so each check sees just the calls made since the previous
  // one.
  Calls take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  // The callers build the text first, and the lock is held only for the append.
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  Calls calls_;
};

TEST(TraceHooks, ANativeSinkTakesPrecedenceUntilAScriptSinkIsInstalledOrAllAreCleared) {
  TraceHost host(Load::InProcess);
  qjhost::Engine &e = host.engine();
  const Value owner = e.instantiate("RefCounted");
  const gdx::Object job = handle(owner);
  const std::string id = std::to_string(owner.object_id());
  RecordingSink script(e);
  e.set(host.trace(), "sink", script.object);
  auto native = std::make_shared<NativeRecorder>();
  // The script sink is already installed at this point, so the calls below show that the native
  // one wins while both are present.
  Trace::install_native_sink(native);
  Trace::set_enabled(true);

  EXPECT_EQ(Trace::begin(job, "execute", JobTraceKind::WAIT, 5), 11);
  Trace::end(11);
  // Token 0 stands for a span that was never opened, so this end must not reach the sink; it is
  // absent from the expected calls.
  Trace::end(0);
  // Switching tracing off stops begin, which returns 0 without calling the sink. Names and ends
  // still pass, even the end with token -2, so a span opened earlier can be closed after the
  // switch.
  Trace::set_enabled(false);
  EXPECT_EQ(Trace::begin(job, "execute", JobTraceKind::WORK, 5), 0);
  Trace::register_owner(job, "job 3");
  Trace::register_thread("main");
  Trace::end(-2);
  EXPECT_EQ(native->take(), (Calls{"begin(" + id + ", execute, 1, 5)", "end(11)",
                                   "register_owner(" + id + ", job 3)", "register_thread(main)", "end(-2)"}));
  EXPECT_TRUE(script.calls().empty());

  // A script sink replaces the native one.
  Trace::install_script_sink(gdx::ObjectId(script.id()));
  // A count of 1 means the test's own pointer is the last one: installing a script sink released
  // the native one, rather than merely hiding it.
  EXPECT_EQ(native.use_count(), 1);
  Trace::register_thread("main");
  EXPECT_TRUE(native->take().empty());
  EXPECT_EQ(script.calls(), (Calls{"register_thread(&main)"}));

  // Clearing removes both kinds.
  Trace::install_native_sink(native);
  // Both kinds are installed at this moment, so this one call has to remove the two of them.
  Trace::clear_sink();
  EXPECT_EQ(Trace::SCRIPT_SINK.load(), 0u);
  EXPECT_EQ(native.use_count(), 1);
  Trace::set_enabled(true);
  EXPECT_EQ(Trace::begin(job, "execute", JobTraceKind::WORK, 0), 0);
  Trace::register_thread("main");
  EXPECT_TRUE(native->take().empty());
  // The script recorder's list is cumulative, so its size of 1 is still the register_thread call
  // from before the clearing.
  EXPECT_EQ(script.calls().size(), 1u);
}

TEST(TraceHooks, NamesReachTheSinkOnTheThreadThatGivesThem) {
  TraceHost host(Load::InProcess);
  qjhost::Engine &e = host.engine();
  RecordingSink sink(e);
  e.set(host.trace(), "sink", sink.object);
  const gdx::Object trace = handle(host.trace());
  std::thread::id executor, script_thread;
  // The first name comes from the C++ hook and the second from the script method. Each thread is
  // joined before the next step, which fixes the order of the records and makes the captured ids
  // readable here.
  std::thread([&] {
    executor = std::this_thread::get_id();
    Trace::register_thread("executor 1");
  }).join();
  std::thread([&] {
    script_thread = std::this_thread::get_id();
    trace.call(GDX_NAME("register_thread"), gdx::StringName("loader"));
  }).join();
  const std::vector<RecordingSink::Seen> seen = sink.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].call, "register_thread(&executor 1)");
  EXPECT_EQ(seen[0].thread, executor);
  EXPECT_EQ(seen[1].call, "register_thread(&loader)");
  EXPECT_EQ(seen[1].thread, script_thread);
}

TEST(TraceHooks, ASinkReleasedWhileAnotherThreadCallsItLivesUntilThatCallEnds) {
  TraceHost host(Load::InProcess);
  qjhost::Engine &e = host.engine();
  const Value trace = host.trace();
  const Value owner = e.instantiate("RefCounted");
  // Installed through a JobTrace of the script's own, so that removing it does not wait for the
  // singleton's call under way.
  const Value other = e.instantiate("JobTrace");
  RecordingSink sink(e);
  const qjhost::ObjectId id = sink.id();
  std::atomic<bool> inside{false};
  std::atomic<bool> may_return{false};
  // Holds the sink inside begin until the test lets it go. Other methods return at once, so a
  // stray report would be recorded and not block.
  sink.set_inside([&](std::string_view method, const qjhost::Call &) {
    if (method != "begin") return;
    inside = true;
    eventually([&] { return may_return.load(); });
  });
  e.set(other, "sink", sink.object);
  // The test drops its own reference, which leaves the sink owned by its installation alone.
  sink.object = Value();
  e.set(trace, "enabled", Value(true));

  std::int64_t token = -1;
  const gdx::Object trace_handle = handle(trace);
  const gdx::Object owner_handle = handle(owner);
  std::thread reporter(
      [&] { token = trace_handle.call(GDX_NAME("begin"), owner_handle, gdx::StringName("long")).to_int(); });
  // The removal must come while begin is running. Without this wait it could win the race, and the
  // sink would never be called.
  ASSERT_TRUE(eventually([&] { return inside.load(); }));

  e.set(other, "sink", Value());  // the last script-side reference goes while the sink runs
  // The sink has been uninstalled and has no script-side owner left, so the call under way must be
  // what keeps it alive.
  EXPECT_FALSE(e.object_by_id(id).is_nil());
  e.call_ok(trace, "register_thread", {Value("main")});  // uninstalled: new reports miss it

  may_return = true;
  reporter.join();
  // The interrupted call still delivers its result: the sink's first token reaches the reporter
  // although the sink was removed meanwhile.
  EXPECT_EQ(token, 1);
  // The object goes once the call lets go of it, so its disappearance is waited for and not
  // assumed.
  EXPECT_TRUE(eventually([&] { return e.object_by_id(id).is_nil(); }));
  // One begin and nothing else: the register_thread call made after the removal did not reach the
  // sink.
  EXPECT_EQ(sink.calls(), (Calls{"begin(" + ref(owner) + ", &long, 0, 0)"}));
  e.free(other);
}

TEST(TraceHooks, SinksComeAndGoWhileOtherThreadsReport) {
  TraceHost host(Load::InProcess);
  qjhost::Engine &e = host.engine();
  const Value owner = e.instantiate("RefCounted");
  const Value other = e.instantiate("JobTrace");
  const gdx::Object job = handle(owner);
  Trace::set_enabled(true);

  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  // Four threads report without pause, so sinks are swapped while begin, end and register_owner
  // are in progress.
  for (int i = 0; i < 4; ++i) {
    reporters.emplace_back([&] {
      while (!stop.load()) {
        const std::int64_t token = Trace::begin(job, "stress", JobTraceKind::WORK, 1);
        Trace::end(token);
        Trace::register_owner(job, "job");
      }
    });
  }
  // Only ids are kept, since holding the objects would keep the sinks alive and defeat the check
  // at the end.
  std::vector<qjhost::ObjectId> ids;
  for (int round = 0; round < 200; ++round) {
    RecordingSink sink(e);
    ids.push_back(sink.id());
    e.set(other, "sink", sink.object);
    sink.object = Value();
    // The reporters are calling this sink before it is let go.
    ASSERT_TRUE(eventually([&] { return sink.begin_calls() > 0; }));
    // Even rounds remove the sink from the main thread through the property, odd rounds from a new
    // thread through the setter, so the last reference is let go from both kinds of thread.
    if (round % 2 == 0) {
      e.set(other, "sink", Value());
    } else {
      std::thread([&] { handle(other).call(GDX_NAME("set_sink"), gdx::Variant()); }).join();
    }
  }
  stop = true;
  // With the reporters joined, no call can still hold a sink, so each of the 200 ids must soon
  // stop resolving.
  for (std::thread &t : reporters) t.join();
  EXPECT_TRUE(eventually([&] {
    for (qjhost::ObjectId id : ids)
      if (!e.object_by_id(id).is_nil()) return false;
    return true;
  }));
  // This JobTrace is released by hand, and only after the reporters and the checks are done with
  // its sinks.
  e.free(other);
}

}  // namespace
}  // namespace qj::trace_test
