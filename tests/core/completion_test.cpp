/*
 * Checks that a claimed key goes back to its queue exactly once, however its completion ends:
 * completed, dropped, unwound by an exception, moved from or overwritten. The table cases run
 * against a QueueShared with two claimed keys, and a snapshot taken afterwards shows the finished
 * keys and the running count. A second suite carries a completion to another thread and checks
 * where the dispatch is requested and when the state goes away. Keys are accepted and claimed
 * before a completion is made for them.
 */
#include "core/completion.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "core/shared.h"

namespace qj {
namespace {

using Keys = std::vector<Key>;

// Keys 1 and 2 are claimed (running 2) and each ends up in a completion; a case lets go of
// them in its own way and says which keys the queue must have got back, in order.
struct LetGoCase {
  const char *name;
  // Completions made here must be gone when it returns, or the use count checked afterwards would
  // be too high.
  std::function<void(const std::shared_ptr<QueueShared> &)> let_go;
  Keys finished;
};

void PrintTo(const LetGoCase &c, std::ostream *out) {
  *out << c.name;
}

class CompletionLetGo : public ::testing::TestWithParam<LetGoCase> {};

TEST_P(CompletionLetGo, HandsEachKeyBackExactlyOnce) {
  auto shared = std::make_shared<QueueShared>([] {});
  const Key keys[] = {1, 2};
  shared->accept(keys, false);
  ASSERT_TRUE(shared->claim());
  ASSERT_TRUE(shared->claim());

  GetParam().let_go(shared);

  const QueueSnapshot after = shared->snapshot();
  EXPECT_EQ(after.finished, GetParam().finished);
  // With finished {1} one key is still running, as key 2 was claimed and never handed back; with
  // {1, 2} none is.
  EXPECT_EQ(after.running, 2 - GetParam().finished.size());
  EXPECT_EQ(shared.use_count(), 1) << "a spent completion still holds the state";
}

const LetGoCase kLetGoCases[] = {
    {"CompleteHandsBackAtOnce",
     [](const std::shared_ptr<QueueShared> &s) {
       Completion c(s, 1);
       EXPECT_TRUE(c.pending());
       std::move(c).complete();
       EXPECT_FALSE(c.pending());
       EXPECT_EQ(s->pending_result_count(), 1u) << "handed back before the completion is destroyed";
     },
     {1}},
    {"CompleteTwiceHandsBackOnce",
     [](const std::shared_ptr<QueueShared> &s) {
       Completion c(s, 1);
       std::move(c).complete();
       std::move(c).complete();
     },
     {1}},
    {"DropWithoutCompleteHandsBack", [](const std::shared_ptr<QueueShared> &s) { Completion c(s, 1); }, {1}},
    {"DropWhileAFailureUnwindsHandsBack",
     [](const std::shared_ptr<QueueShared> &s) {
       try {
         Completion c(s, 1);
         // Unwinding destroys the completion before the handler is entered.
         throw 42;
       } catch (int) {
       }
     },
     {1}},
    {"MovedFromCompletionHandsNothingBack",
     [](const std::shared_ptr<QueueShared> &s) {
       Completion first(s, 1);
       {
         // The inner scope ends the new owner while the moved-from one still lives, so a second
         // hand-back by the latter would show in the final list.
         Completion second(std::move(first));
         EXPECT_FALSE(first.pending());
         EXPECT_EQ(second.key(), 1u);
       }
       EXPECT_EQ(s->pending_result_count(), 1u);
     },
     {1}},
    {"MoveAssignmentHandsBackTheOverwrittenKeyFirst",
     [](const std::shared_ptr<QueueShared> &s) {
       Completion first(s, 1);
       Completion second(s, 2);
       // Key 1 goes back during the assignment, as its completion is about to take over key 2. Key
       // 2 follows when first is destroyed.
       first = std::move(second);
       EXPECT_EQ(s->snapshot().finished, (Keys{1}));
       EXPECT_EQ(first.key(), 2u);
     },
     {1, 2}},
    {"MoveAssignmentOverASpentCompletion",
     [](const std::shared_ptr<QueueShared> &s) {
       Completion first(s, 1);
       std::move(first).complete();
       first = Completion(s, 2);
       EXPECT_TRUE(first.pending());
     },
     {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompletionLetGo, ::testing::ValuesIn(kLetGoCases),
                         [](const ::testing::TestParamInfo<LetGoCase> &info) { return info.param.name; });

// A completion carried to another thread (as to a render lane) hands back there, and keeps the
// state alive after every other holder let go.
class CompletionElsewhere : public ::testing::TestWithParam<bool> {};

TEST_P(CompletionElsewhere, HandsBackOnTheThreadThatLetsGo) {
  const bool complete_there = GetParam();
  std::thread::id requested_on;
  auto shared = std::make_shared<QueueShared>([&] { requested_on = std::this_thread::get_id(); });
  std::weak_ptr<QueueShared> watch = shared;
  const Key keys[] = {7};
  shared->accept(keys, false);
  ASSERT_TRUE(shared->claim());
  Completion completion(shared, 7);
  // From here only the completion keeps the state alive; the weak pointer watches without holding
  // it.
  shared.reset();

  // When the completion is not completed, it ends with the closure, which the new thread destroys
  // before join returns.
  std::thread lane([completion = std::move(completion), complete_there]() mutable {
    EXPECT_TRUE(completion.pending());
    if (complete_there) std::move(completion).complete();
  });
  // Taken before the join, which resets the thread object's id.
  const std::thread::id lane_id = lane.get_id();
  lane.join();

  EXPECT_EQ(requested_on, lane_id);
  EXPECT_TRUE(watch.expired()) << "the last holder let go, so the state is gone";
}

INSTANTIATE_TEST_SUITE_P(Ways, CompletionElsewhere, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Completed" : "Dropped";
                         });

}  // namespace
}  // namespace qj
