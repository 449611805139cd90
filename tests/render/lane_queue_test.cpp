// Lane task queues, their counters, lane choice and a context's submission: the shared state
// that lane threads and every submitting thread meet in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/handle.h"
#include "render/render_fixture.h"

namespace qj {
namespace {

using render_test::eventually;

// A task that records its run and tells when it is released.
struct Probe {
  // Both counters are shared pointers because a task copies them and may outlive the probe that
  // made it.
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> released = std::make_shared<std::atomic<int>>(0);

  // The count of releases rises in the destructor of a guard that the closure holds. Once this
  // method returns, the closure has the last reference, so the count goes from 0 to 1 when the
  // task is destroyed, whether or not it ran.
  LaneTask task() const {
    struct Release {
      std::shared_ptr<std::atomic<int>> count;
      ~Release() {
        // A guard starts without a counter and gets it on the line after it is made, so the
        // destructor has to accept null.
        if (count) count->fetch_add(1);
      }
    };
    auto guard = std::make_shared<Release>();
    guard->count = released;
    return LaneTask([runs = runs, guard](const LaneHandle &) { runs->fetch_add(1); });
  }
};

// What submit returns is the refusal: an empty optional means the lane took the task, a value is
// the task handed back. No lane thread runs in the LaneHandle tests here; the test takes the tasks
// itself.
TEST(LaneHandle, AClosedLaneHandsTheTaskBackUntouchedAndCountsNothing) {
  const LaneHandle lane = LaneHandle::make("Compute lane 1/0", 0);
  lane.close();
  Probe probe;
  std::optional<LaneTask> back = lane.submit(probe.task());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(static_cast<bool>(*back));
  EXPECT_EQ(lane.pending_count(), 0u);
  // Running the task by hand shows that the refused closure still works, not only that the
  // optional holds something.
  std::move(*back).run(lane);
  EXPECT_EQ(probe.runs->load(), 1) << "the task came back whole";
}

TEST(LaneHandle, AClosedLaneStillHandsOutItsQueuedTasksOldestFirstThenNone) {
  const LaneHandle lane = LaneHandle::make("Compute lane 1/0", 0);
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) lane.submit(LaneTask([&order, i](const LaneHandle &) { order.push_back(i); }));
  // The close must come before the loop. On an open lane the fourth next_task would block this
  // thread, while a closed one drains its queue and then returns nothing.
  lane.close();
  while (std::optional<LaneTask> task = lane.next_task()) {
    std::move(*task).run(lane);
    lane.finish_task(0, 0, 0);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(lane.next_task().has_value());
}

TEST(LaneHandle, NextTaskBlocksOnAnOpenEmptyQueueUntilATaskArrivesOrTheQueueCloses) {
  const LaneHandle lane = LaneHandle::make("Compute lane 1/0", 0);
  std::atomic<int> got{0};
  std::thread taker([&] {
    while (std::optional<LaneTask> task = lane.next_task()) {
      std::move(*task).run(lane);
      got.fetch_add(1);
    }
  });
  lane.submit(LaneTask([](const LaneHandle &) {}));
  // Waiting here before the close shows that the open queue handed the task over. After a close
  // the task would come out as well, and the test would prove less.
  EXPECT_TRUE(eventually([&] { return got.load() == 1; }));
  lane.close();
  // The join returns only if close wakes a taker blocked in next_task.
  taker.join();
  EXPECT_EQ(got.load(), 1);
}

TEST(LaneHandle, CountersCountTheRunningTaskOnceAndKeepTheLargerPeak) {
  const LaneHandle lane = LaneHandle::make("Compute lane 1/0", 0);
  lane.submit(LaneTask([](const LaneHandle &) {}));
  lane.submit(LaneTask([](const LaneHandle &) {}));
  std::optional<LaneTask> first = lane.next_task();
  EXPECT_EQ(lane.read_counters(false).pending, 2u) << "one queued plus the one running";
  // The arguments are the task's sync wait peak in microseconds, its owned RIDs and its cached
  // pipelines. The call also ends the running task, so pending drops from 2 to 1.
  lane.finish_task(40, 3, 1);
  LaneCounters after = lane.read_counters(false);
  EXPECT_EQ(after.pending, 1u);
  EXPECT_EQ(after.sync_wait_peak_usec, 40u);
  EXPECT_EQ(after.owned_rids, 3u);
  EXPECT_EQ(after.cached_pipelines, 1u);
  const std::uint64_t busy = after.busy_usec;

  std::optional<LaneTask> second = lane.next_task();
  lane.finish_task(10, 1, 2);
  after = lane.read_counters(false);
  EXPECT_EQ(after.sync_wait_peak_usec, 40u) << "a smaller peak keeps the stored one";
  EXPECT_EQ(after.owned_rids, 1u) << "sizes are overwritten, not added up";
  EXPECT_EQ(after.cached_pipelines, 2u);
  // Busy time adds up over tasks and must not shrink. Equality is allowed because an empty task
  // can take less than a microsecond.
  EXPECT_GE(after.busy_usec, busy);

  // Passing true returns the peak and resets it in the same read, so the 40 is seen once and the
  // next read gives 0.
  EXPECT_EQ(lane.read_counters(true).sync_wait_peak_usec, 40u);
  EXPECT_EQ(lane.read_counters(false).sync_wait_peak_usec, 0u) << "taking the peak leaves 0";
}

TEST(LaneHandle, FreeRidsAsyncQueuesNothingForAnEmptyListAndFreesNothingOnAClosedLane) {
  const LaneHandle lane = LaneHandle::make("Compute lane 1/0", 0);
  lane.free_rids_async({});
  EXPECT_EQ(lane.pending_count(), 0u);
  lane.free_rids_async({gdx::Rid{5}});
  EXPECT_EQ(lane.pending_count(), 1u);
  lane.close();
  lane.free_rids_async({gdx::Rid{6}});
  // The one pending task is the first list's, still queued because nothing takes tasks here. The
  // second list was refused and added none.
  EXPECT_EQ(lane.pending_count(), 1u);
}

// --- lane choice ---

struct PickCase {
  const char *name;
  std::vector<int> loads;      // per lane: queued tasks
  std::vector<bool> closed;    // per lane
  std::vector<int> preferred;  // lane indexes; -1: a lane of another context; -2: none
  int expected;                // chosen index; -1: none
};

// GoogleTest finds this function by its name and the argument's namespace, and prints the case's
// name instead of its raw bytes.
void PrintTo(const PickCase &c, std::ostream *out) {
  *out << c.name;
}

class LaneChoice : public ::testing::TestWithParam<PickCase> {};

TEST_P(LaneChoice, ChoosesAsTheTableSays) {
  const PickCase &c = GetParam();
  std::vector<LaneHandle> lanes;
  for (std::size_t i = 0; i < c.loads.size(); ++i) {
    lanes.push_back(LaneHandle::make("Compute lane 1/" + std::to_string(i), i));
    // The load goes in before the close, since a closed lane would refuse it and a case such as a
    // closed lane with load 3 could not be built.
    for (int t = 0; t < c.loads[i]; ++t) lanes.back().submit(LaneTask([](const LaneHandle &) {}));
    if (c.closed[i]) lanes.back().close();
  }
  // The foreign lane also has index 0, so a choice that compared indexes would take it for the
  // first lane. With loads 2 and 0 that would give lane 0, where the table expects 1.
  const LaneHandle foreign = LaneHandle::make("Compute lane 2/0", 0);
  std::vector<std::optional<LaneHandle>> preferred;
  for (int p : c.preferred) {
    if (p == -2)
      preferred.emplace_back(std::nullopt);
    else
      preferred.emplace_back(p == -1 ? foreign : lanes[static_cast<std::size_t>(p)]);
  }
  // The first preferred entry that is present, open and in the list wins whatever its load;
  // failing that, the open lane with the smallest load. With loads 4, 0, 1, lane 1 closed and
  // preferences 1 then 0, lane 1 is passed over and lane 0 wins, although lane 2 has less to do.
  const std::optional<LaneHandle> chosen = LaneSelection::pick(lanes, preferred);
  if (c.expected < 0) {
    EXPECT_FALSE(chosen.has_value());
  } else {
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->index(), static_cast<std::uint64_t>(c.expected));
    EXPECT_TRUE(*chosen == lanes[static_cast<std::size_t>(c.expected)]);
  }
}

// The last argument turns a case's name into part of the test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LaneChoice,
    ::testing::Values(
        PickCase{"PreferredWinsWhateverItsLoad", {0, 5}, {false, false}, {1}, 1},
        PickCase{"FirstPreferredOfTwoWins", {0, 0, 0}, {false, false, false}, {2, 1}, 2},
        PickCase{"EmptyPreferredEntriesAreSkipped", {3, 3}, {false, false}, {-2, 1}, 1},
        PickCase{"ForeignPreferredIsIgnored", {2, 0}, {false, false}, {-1}, 1},
        PickCase{"LastLaneWhenThePreferredIsAbsent", {0, 4}, {false, false}, {-2, 1}, 1},
        PickCase{"LeastLoaded", {2, 1, 1}, {false, false, false}, {}, 1},
        PickCase{"TiesGoToTheLowestIndex", {0, 0}, {false, false}, {}, 0},
        // Closed lanes never take a task: their load of 0 would draw every job into a refusal.
        PickCase{"ClosedLeastLoadedLaneIsSkipped", {0, 3}, {true, false}, {}, 1},
        PickCase{"ClosedPreferredLaneIsSkipped", {0, 3}, {false, true}, {1}, 0},
        PickCase{"ClosedLastLaneIsSkippedForTheNextPreferred", {4, 0, 1}, {false, true, false}, {1, 0}, 0},
        PickCase{"EveryLaneClosedChoosesNone", {0, 0}, {true, true}, {0}, -1},
        PickCase{"NoLanesChoosesNone", {}, {}, {}, -1}),
    [](const ::testing::TestParamInfo<PickCase> &info) { return info.param.name; });

TEST(LaneChoice, ALaneWhoseTaskRunsAndWhoseQueueIsEmptyHasLoadOne) {
  std::vector<LaneHandle> lanes{LaneHandle::make("a", 0), LaneHandle::make("b", 1)};
  lanes[0].submit(LaneTask([](const LaneHandle &) {}));
  std::optional<LaneTask> running = lanes[0].next_task();
  EXPECT_EQ(lanes[0].pending_count(), 1u);
  // The task was taken but never finished, so lane 0 has load 1 and lane 1 has 0. Were only queued
  // tasks counted, both would have 0 and the tie would go to lane 0.
  EXPECT_EQ(LaneSelection::pick(lanes, {})->index(), 1u);
}

// --- a context's submission ---

TEST(ContextSubmit, ADisposedContextRefusesWithTheTaskWhateverThePreferredLanes) {
  const LaneHandle lane = LaneHandle::make("Compute lane 1/0", 0);
  ContextLanes shared({lane});
  // Taking the lanes out is what makes the context count as disposed; a preferred lane named by
  // the caller does not bring it back.
  shared.take_lanes();
  Probe probe;
  const std::vector<std::optional<LaneHandle>> preferred{lane};
  std::optional<SubmitRefusal> refusal = shared.submit(probe.task(), preferred);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->reason, SubmitRefusal::Reason::Disposed);
  EXPECT_TRUE(static_cast<bool>(refusal->task));
  EXPECT_EQ(lane.pending_count(), 0u);
}

TEST(ContextSubmit, IsRefusedAsClosedOnlyWhenEveryLaneIsClosed) {
  const LaneHandle a = LaneHandle::make("Compute lane 1/0", 0);
  const LaneHandle b = LaneHandle::make("Compute lane 1/1", 1);
  ContextLanes shared({a, b});
  a.close();
  Probe probe;
  // The preferred lane is closed, so the choice has to fall through to the other one.
  const std::vector<std::optional<LaneHandle>> preferred{a};
  EXPECT_FALSE(shared.submit(probe.task(), preferred).has_value()) << "the open lane takes it";
  EXPECT_EQ(b.pending_count(), 1u);

  b.close();
  std::optional<SubmitRefusal> refusal = shared.submit(probe.task(), {});
  ASSERT_TRUE(refusal.has_value());
  // The reasons differ by what is left: lanes that are all closed give Closed, while a context
  // with no lanes gives Disposed.
  EXPECT_EQ(refusal->reason, SubmitRefusal::Reason::Closed);
}

TEST(ContextSubmit, ARefusedTaskDroppedByTheCallerReleasesWhatItHolds) {
  ContextLanes shared({});
  Probe probe;
  {
    std::optional<SubmitRefusal> refusal = shared.submit(probe.task(), {});
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->reason, SubmitRefusal::Reason::Disposed) << "an empty list offers no lane";
  }
  // The inner scope destroyed the refusal and the task in it, so the release must already be
  // counted.
  EXPECT_EQ(probe.released->load(), 1);
  EXPECT_EQ(probe.runs->load(), 0);
}

}  // namespace
}  // namespace qj
