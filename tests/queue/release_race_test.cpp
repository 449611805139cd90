// A queue whose last reference goes on another thread while dispatches for it are pending, and
// job properties a script changes on another thread while the queue delivers the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "queue/queue_fixture.h"

namespace qj::queue_test {
namespace {

constexpr int kJobsPerRound = 60;

// One round: a queue whose only reference is dropped by one of its own jobs on an executor, after
// the main thread has let go of its own and while the other jobs finish and arm dispatches.
// Returns how many jobs ended without being delivered or discarded exactly once.
int lost_in_round(QueueTest &t, std::int64_t driver, int round) {
  qjhost::Engine &engine = t.engine;
  t.log = std::make_shared<Log>();
  std::atomic<Value *> holder{new Value(t.make_queue(driver, 4, 3))};
  std::atomic<bool> main_let_go{false};
  std::vector<Value> jobs;
  Value list = Value::array();
  for (int i = 0; i < kJobsPerRound; ++i) {
    jobs.push_back(t.make_job("r" + std::to_string(round) + "j" + std::to_string(i)));
    list.push_back(jobs.back());
  }
  engine.set(jobs[kJobsPerRound / 2], "workload", engine.callable([&](const Call &) {
    while (!main_let_go.load()) std::this_thread::yield();
    delete holder.exchange(nullptr);
    return Value::dictionary();
  }));
  {
    const Value queue = *holder.load();
    EXPECT_EQ(engine.call_ok(queue, "enqueue_array", {list}).as_int(), kJobsPerRound);
  }
  list = Value();
  main_let_go = true;
  const auto ended = [&] {
    if (holder.load() != nullptr) return false;
    for (const Value &job : jobs) {
      const JobStatus s = t.status(job);
      if (s != JobStatus::WAITING && s != JobStatus::COMPLETED) return false;
    }
    return true;
  };
  // Frames run the dispatches, the releases and the shutdown the release hands over; a few more
  // let a lost job show as one that never ends.
  t.frames_until(ended);
  engine.frames(2);
  const std::vector<std::string> lines = t.log->lines();
  int lost = 0;
  for (const Value &job : jobs) {
    const std::string id = engine.get(job, "id").as_string();
    const auto ends = std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
      return line == "completed " + id || line == "discarded " + id;
    });
    const JobStatus s = t.status(job);
    if (ends != 1 || (s != JobStatus::WAITING && s != JobStatus::COMPLETED)) ++lost;
  }
  delete holder.exchange(nullptr);
  return lost;
}

// The dispatch looked the queue up while its count was already 0 and kept the dying object as
// if alive: it read the freed queue, and the release's stop in the middle of its batch left the
// rest of the batch undelivered and undiscarded for good (about 1 round in 40 lost jobs in the
// normal build; AddressSanitizer: use after free in the dispatch).
TEST_F(QueueTest, AQueueReleasedOnAnotherThreadDuringItsDispatchesEndsEveryJobOnce) {
  constexpr int kRounds = 60;
  for (std::int64_t driver : {kNative, kPool, kGodot}) {
    int bad_rounds = 0;
    for (int round = 0; round < kRounds; ++round) {
      if (lost_in_round(*this, driver, round) > 0) ++bad_rounds;
    }
    EXPECT_EQ(bad_rounds, 0) << "driver " << driver << ": rounds of " << kRounds << " that lost jobs";
  }
}

// The dispatch read process straight from the field while a script thread set it
// (ThreadSanitizer: data race between Job::set_process and the re-park, in every run).
TEST_F(QueueTest, ProcessSetOnAnotherThreadWhileTheJobIsDeliveredIsReadUnderItsBind) {
  Value queue = make_queue(kManual);
  Value job = make_job("flipped");
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (std::int64_t i = 0; !stop.load(); ++i) engine.set(job, "process", Value(i % 2));
  });
  int delivered = 0;
  for (int i = 0; i < 200; ++i) {
    if (!engine.call_ok(queue, "enqueue", {job}).as_bool()) break;
    if (engine.call_ok(queue, "run_queued", {job}).as_bool()) ++delivered;
    // Parked again when it read CONTINUOUS: take it back for the next round.
    engine.call_ok(queue, "withdraw", {job});
  }
  stop = true;
  flipper.join();
  EXPECT_EQ(delivered, 200);
  engine.call_ok(queue, "shutdown");
}

}  // namespace
}  // namespace qj::queue_test
