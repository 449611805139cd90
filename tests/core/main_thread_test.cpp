/*
 * Checks that the first thread to record itself in a cell is the one it keeps, and that later
 * recordings change nothing. Other threads are brief ones, joined before their result is read. The
 * race test lets several threads record at once and counts how many find themselves held, and
 * MainThread is then put to the same rule.
 */
#include "core/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace qj {
namespace {

bool holds_on_other_thread(const ThreadIdCell &cell) {
  // Starts as true, so the expectation of false holds only if the other thread really wrote its
  // answer.
  bool held = true;
  std::thread([&] { held = cell.holds_current(); }).join();
  return held;
}

TEST(ThreadIdCell, EmptyCellHoldsNoThread) {
  ThreadIdCell cell;
  EXPECT_FALSE(cell.holds_current());
  EXPECT_FALSE(holds_on_other_thread(cell));
}

TEST(ThreadIdCell, FirstRecordingWinsAndLaterOnesChangeNothing) {
  ThreadIdCell cell;
  std::thread([&] { cell.record_current(); }).join();
  cell.record_current();
  EXPECT_FALSE(cell.holds_current());

  ThreadIdCell mine;
  mine.record_current();
  std::thread([&] { mine.record_current(); }).join();
  EXPECT_TRUE(mine.holds_current());
  EXPECT_FALSE(holds_on_other_thread(mine));
}

// Every racer returns only after the winner's identity is stored, so each sees the final
// answer at once, and exactly one of them is it.
TEST(ThreadIdCell, ConcurrentRecordersStoreExactlyOne) {
  constexpr int kRacers = 8;
  ThreadIdCell cell;
  std::latch start(kRacers);
  std::atomic<int> holders{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&] {
      // Holds the racers until all have arrived, so that their recordings overlap.
      start.arrive_and_wait();
      cell.record_current();
      if (cell.holds_current()) holders.fetch_add(1);
    });
  }
  for (std::thread &racer : racers) racer.join();
  EXPECT_EQ(holders.load(), 1);
  // The test's own thread took no part in the race.
  EXPECT_FALSE(cell.holds_current());
}

TEST(MainThread, RecordedThreadIsTheOnlyCurrentOne) {
  MainThread::record();
  EXPECT_TRUE(MainThread::is_current());
  bool elsewhere = true;
  std::thread([&] {
    MainThread::record();
    elsewhere = MainThread::is_current();
  }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(MainThread::is_current());
}

}  // namespace
}  // namespace qj
