// Native work: each kind of work runs where it can, refuses where it cannot without being
// called, and whatever a work object raises ends as a failure instead of escaping.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "work/native_work.h"

namespace qj {
namespace {

// How a fake work object's run ends.
enum class Ends { Output, RenderError, RaisesError, RaisesOther, NullOutput };

// The output a fake returns, labelled with the name of the method that made it. Once the type is
// erased, that label is how a case tells a run_thread output from a run_render one.
struct LabelOutput : ErasedOutput {
  explicit LabelOutput(std::string label) : label(std::move(label)) {}
  gdx::Dictionary to_dictionary() const override { return {}; }  // not reached: no engine here
  std::string label;
};

// What the fake work objects were asked to do, and how their runs end.
struct Script {
  // Read at every run rather than at construction, so a test can change how the same work object
  // ends between two runs.
  Ends ends = Ends::Output;
  std::vector<std::string> calls;

  // Records the slot before choosing the ending, so a run that raises still leaves its call
  // behind. With RaisesError and slot "run", calls becomes {"run"} and only then does the
  // exception leave.
  std::unique_ptr<ErasedOutput> output(const std::string &slot) {
    calls.push_back(slot);
    switch (ends) {
      case Ends::RaisesError:
        throw std::runtime_error("boom");
      case Ends::RaisesOther:
        // An int does not derive from std::exception, so a handler for that type alone would let
        // it through; it takes a catch-all to turn this into a failure.
        throw 42;
      case Ends::NullOutput:
        return nullptr;
      // RenderError lands here as well as Output: the executor-side runs return a plain pointer
      // and have no way to carry an error text, so for them that ending is an ordinary output.
      default:
        return std::make_unique<LabelOutput>(slot);
    }
  }
  // Deals with the one ending that needs a RenderResult and passes the others to output(). Each
  // path records the slot exactly once, so the number of entries in calls equals the number of
  // runs.
  RenderResult render(const std::string &slot) {
    if (ends == Ends::RenderError) {
      calls.push_back(slot);
      return RenderError{"device lost"};
    }
    return output(slot);
  }
};

// The fakes hold the Script by reference because NativeWork takes ownership of them, while the
// test still has to read calls and change ends. The Script must therefore outlive the work.
struct FakeThreadWork : ThreadWork {
  explicit FakeThreadWork(Script &s) : script(s) {}
  std::unique_ptr<ErasedOutput> run() override { return script.output("run"); }
  Script &script;
};

struct FakeRenderWork : RenderWork {
  explicit FakeRenderWork(Script &s) : script(s) {}
  RenderResult run() override { return script.render("run"); }
  // Recorded like a run, so a lane_changed call that a case does not expect would show up as an
  // extra entry and fail the comparison of calls.
  void lane_changed(const LaneHandle &) override { script.calls.push_back("lane_changed"); }
  Script &script;
};

// Gives its two runs different slot names, so both calls and the output's label show which side
// NativeWork picked.
struct FakeFallbackWork : RenderWithFallback {
  explicit FakeFallbackWork(Script &s) : script(s) {}
  std::unique_ptr<ErasedOutput> run_thread() override { return script.output("run_thread"); }
  RenderResult run_render() override { return script.render("run_render"); }
  void lane_changed(const LaneHandle &) override { script.calls.push_back("lane_changed"); }
  Script &script;
};

// Builds the alternative through the matching NativeWork constructor. The fallback case leaves the
// switch, so the function ends in a return for every path. The Script passed in is only referenced
// and has to live longer than the result.
NativeWork make_work(NativeWork::Alternative alternative, Script &script) {
  switch (alternative) {
    case NativeWork::Alternative::Thread:
      return NativeWork(std::make_unique<FakeThreadWork>(script));
    case NativeWork::Alternative::Render:
      return NativeWork(std::make_unique<FakeRenderWork>(script));
    case NativeWork::Alternative::RenderWithFallback:
      break;
  }
  return NativeWork(std::make_unique<FakeFallbackWork>(script));
}

// Selects the entry point a case uses: Executor calls run_thread(), Lane calls run_render().
enum class Where { Executor, Lane };

// One row of the table. Exactly one of output and failure is filled, and an empty failure is what
// makes the test expect success. Empty calls mean the work was refused before it was reached.
struct Case {
  const char *what;
  NativeWork::Alternative alternative;
  Where where;
  Ends ends;
  std::vector<std::string> calls;  // what the work object was asked to do
  std::string output;              // the label of the output, or empty when the run failed
  std::string failure;             // the failure text, or empty when there is an output
};

using A = NativeWork::Alternative;
// Has to stay above kCases: objects in one file are initialized in order, and the rows copy this
// string.
const std::string kPanic = NATIVE_WORK_PANICKED;

// Pairs each kind with the places it may or may not run. For example, thread work on a lane has
// ends set to Output, yet expects no calls and THREAD_WORK_ON_LANE, which proves the refusal came
// from NativeWork and not from the fake.
const Case kCases[] = {
    {"thread work on an executor", A::Thread, Where::Executor, Ends::Output, {"run"}, "run", ""},
    {"thread work on a lane is not called",
     A::Thread,
     Where::Lane,
     Ends::Output,
     {},
     "",
     THREAD_WORK_ON_LANE},
    {"render work on an executor is not called",
     A::Render,
     Where::Executor,
     Ends::Output,
     {},
     "",
     RENDER_WORK_ON_EXECUTOR},
    {"render work on a lane", A::Render, Where::Lane, Ends::Output, {"run"}, "run", ""},
    {"render work's own error is its text",
     A::Render,
     Where::Lane,
     Ends::RenderError,
     {"run"},
     "",
     "device lost"},
    {"fallback work runs its executor run on an executor",
     A::RenderWithFallback,
     Where::Executor,
     Ends::Output,
     {"run_thread"},
     "run_thread",
     ""},
    {"fallback work runs its lane run on a lane",
     A::RenderWithFallback,
     Where::Lane,
     Ends::Output,
     {"run_render"},
     "run_render",
     ""},
    {"fallback work's render error is its text",
     A::RenderWithFallback,
     Where::Lane,
     Ends::RenderError,
     {"run_render"},
     "",
     "device lost"},
    {"thread work raising an exception", A::Thread, Where::Executor, Ends::RaisesError, {"run"}, "", kPanic},
    {"thread work raising something else",
     A::Thread,
     Where::Executor,
     Ends::RaisesOther,
     {"run"},
     "",
     kPanic},
    {"render work raising", A::Render, Where::Lane, Ends::RaisesError, {"run"}, "", kPanic},
    {"fallback work raising on an executor",
     A::RenderWithFallback,
     Where::Executor,
     Ends::RaisesOther,
     {"run_thread"},
     "",
     kPanic},
    {"fallback work raising on a lane",
     A::RenderWithFallback,
     Where::Lane,
     Ends::RaisesError,
     {"run_render"},
     "",
     kPanic},
    {"a null output counts as broken work",
     A::Thread,
     Where::Executor,
     Ends::NullOutput,
     {"run"},
     "",
     kPanic},
};

// Gives each row a fresh Script and work object, so calls holds that row's run alone.
TEST(NativeWork, EachKindRunsWhereItCanAndFailsWithItsTextElsewhere) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.ends = c.ends;
    NativeWork work = make_work(c.alternative, script);
    EXPECT_EQ(work.alternative(), c.alternative);
    const WorkRun run = c.where == Where::Executor ? work.run_thread() : work.run_render();
    // Checked before the result, so a refused kind that was called anyway is reported even if its
    // failure text is right.
    EXPECT_EQ(script.calls, c.calls);
    if (c.failure.empty()) {
      ASSERT_TRUE(run.succeeded());
      ASSERT_NE(run.output(), nullptr);
      // The downcast holds because Script::output is the one source of outputs here and makes
      // nothing but LabelOutput.
      EXPECT_EQ(static_cast<const LabelOutput *>(run.output())->label, c.output);
      EXPECT_EQ(run.failure(), nullptr);
    } else {
      ASSERT_FALSE(run.succeeded());
      EXPECT_EQ(run.output(), nullptr);
      // An assertion that stops the test, since the next line dereferences the pointer.
      ASSERT_NE(run.failure(), nullptr);
      EXPECT_EQ(*run.failure(), c.failure);
    }
  }
}

TEST(NativeWork, WorkThatRaisedStaysInPlaceAndRunsAgain) {
  // An executor or lane goes on after a failed run: a continuous job runs the same work next cycle.
  for (const A alternative : {A::Thread, A::Render, A::RenderWithFallback}) {
    Script script;
    script.ends = Ends::RaisesError;
    NativeWork work = make_work(alternative, script);
    // Render work must go to the lane, or it would be refused uncalled with another text. Fallback
    // work could use either side and takes the executor here.
    const bool on_lane = alternative == A::Render;
    const WorkRun failed = on_lane ? work.run_render() : work.run_thread();
    ASSERT_NE(failed.failure(), nullptr);
    EXPECT_EQ(*failed.failure(), kPanic);
    script.ends = Ends::Output;
    const WorkRun again = on_lane ? work.run_render() : work.run_thread();
    EXPECT_TRUE(again.succeeded());
    // One entry from the failed run and one from the repeat: the second success came from calling
    // the same object again.
    EXPECT_EQ(script.calls.size(), 2u);
  }
}

}  // namespace
}  // namespace qj
