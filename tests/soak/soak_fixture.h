// A seeded, randomized run of the library as a busy game drives it: queues on every driver,
// jobs of every kind and process mode, and meanwhile parking, withdrawing, flushing, running
// chosen jobs, shutting down, recreating and releasing queues, setting job properties from
// another thread, disposing render contexts and switching tracing. It records every job's
// finalizations and teardowns and checks, at the end of each phase, what must hold whatever
// the order: each cycle finalized exactly once, the delivery totals equal to what was seen, no
// job left QUEUED or POSTED once its queue is gone, no unexpected error print.
//
// Every step is an entry of one table (Soak::actions), and every kind of job an entry of
// another (Soak::job_kinds): a new class or call is one more entry. A failure names the seed
// and the step; QJ_SOAK_SEED replays the same sequence of steps.
//
// Main thread only, apart from the poker thread it runs itself.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/eventually.h"
#include "qjhost/host.h"
#include "qjhost/rendering.h"

namespace qj::soak {

using qjhost::Call;
using qjhost::ObjectId;
using qjhost::Value;

// JobQueue.Driver values.
enum Drivers : std::int64_t { kGodot = 0, kNative = 1, kPool = 2, kMain = 3, kManual = 5 };
inline const std::vector<std::int64_t> kEveryDriver{kGodot, kNative, kPool, kMain, kManual};

struct SoakOptions {
  std::uint64_t seed = 1;
  std::int64_t jobs = 1000;  // jobs made over the whole run
  std::int64_t phase_steps = 400;
  std::vector<std::int64_t> drivers = kEveryDriver;
  bool render_jobs = true;  // RENDER and COMPUTE jobs, with contexts of their own
  bool release_queues_off_main = true;
  bool poker = true;         // a thread that sets and reads job properties meanwhile
  bool poke_process = true;  // the poker also flips some jobs' process mode
  // Error and warning texts the run may cause on purpose besides the soak's own (fault cases).
  std::vector<std::string> expected_errors;
};

// The soak's size and seed from the environment: QJ_SOAK_JOBS (else the build's default) and
// QJ_SOAK_SEED (else one drawn now). The test prints both.
std::int64_t soak_jobs_from_env(std::int64_t fallback);
std::uint64_t soak_seed_from_env(std::uint64_t salt);

class Soak {
 public:
  Soak(qjhost::Engine &engine, SoakOptions options);
  ~Soak();
  Soak(const Soak &) = delete;
  Soak &operator=(const Soak &) = delete;

  // Phases until the options' jobs are made, each ended by end_phase. Stops at the first
  // failing phase.
  void run();
  void run_phase();
  // Shuts every queue down, delivers what is left and checks the invariants.
  void end_phase();
  // Releases everything the soak holds and waits for the objects to go.
  void release_all();
  // end_phase, then every render context disposed, the shared one too: no executor and no lane
  // runs afterwards, so that a host fault may be switched.
  void quiesce();
  // How many prints held each of the options' expected_errors fragments so far.
  std::int64_t seen_expected(const std::string &fragment) const;

  std::string where() const;  // "seed S step N (action)" for failure messages
  std::int64_t jobs_made() const { return jobs_made_; }
  std::int64_t finalizations() const { return finalizations_; }
  std::int64_t steps() const { return step_; }
  // Compute cycles delivered with the kernel's readback, each checked.
  std::int64_t computed() const { return computed_; }

  struct Action {
    const char *name;
    int weight;
    void (Soak::*run)();
  };
  struct JobKind {
    const char *name;
    int weight;
    Value (Soak::*make)(const std::string &id);
  };

 private:
  struct JobRecord {
    std::optional<Value> job;  // the soak's own reference, dropped by drop_job
    std::int64_t accepted = 0;
    std::int64_t completed = 0;
    std::int64_t discarded = 0;
    std::int64_t teardowns = 0;
    bool pending_teardown = false;
    bool open = false;                   // a cycle was accepted and not yet finalized
    bool continuous = false;             // may be re-parked by its queue after delivery
    bool volatile_job = false;           // the poker may flip its process mode
    bool withdrawn = false;              // taken back, cycle open, owned by nobody
    bool completes_in_dispatch = false;  // last finalization was a dispatch's completion
    ObjectId owner = 0;                  // the queue that accepted the open cycle
    const char *kind = "";
    bool counting = false;    // a compute job whose results the kernel wrote
    ObjectId last_owner = 0;  // for failure messages
  };
  struct QueueRecord {
    Value queue;  // nil once released
    Value stats;
    std::int64_t driver = 0;
    std::int64_t delivered = 0;  // completions seen from its dispatches
    std::int64_t discarded = 0;  // discards seen while it owned the job
    bool shut = false;
    // What takes the submissions: a JobQueue, a JobWorker node, or the Jobs singleton (workers
    // take a priority with each submission and count all their queues in one stats object).
    enum class Kind { Queue, Worker, Jobs } kind = Kind::Queue;
    bool in_tree = false;  // a worker node under the root
    std::string history;   // what the soak did to it, for failure messages
  };

  // --- steps -------------------------------------------------------------------------------
  void step();
  void new_queue();
  void submit();
  void submit_array();
  void park();
  void park_array();
  void admit_parked();
  void withdraw();
  void resubmit_withdrawn();
  void run_queued();
  void flush();
  void frame();
  void shutdown_queue();
  void recreate_queue();
  void release_queue();
  void release_queue_off_main();
  void drop_job();
  void toggle_trace();
  void new_worker();
  void move_worker();
  void restart_worker();
  void free_worker();
  void free_worker_off_main();
  void watch_jobs_singleton();
  void new_context();
  void dispose_context();

  // --- jobs -------------------------------------------------------------------------------
  Value workload_job(const std::string &id);
  Value script_job(const std::string &id);
  Value declining_job(const std::string &id);
  Value reporting_job(const std::string &id);
  Value continuous_job(const std::string &id);
  Value render_job(const std::string &id);
  Value compute_job(const std::string &id);
  Value counting_job(const std::string &id);
  void check_count(const Value &results);

  std::optional<Value> new_job();   // a fresh job, or nothing once the budget is spent
  std::optional<Value> idle_job();  // a job the soak holds that no queue owns, or a fresh one
  void track(const Value &job, bool continuous);
  void submitted(const Value &job, ObjectId queue, bool accepted);
  void on_finalized(ObjectId job, bool completed);
  void on_teardown(ObjectId job);
  void on_batched(const Call &call);

  QueueRecord *live_queue();  // a queue or worker not released, or null
  QueueRecord *live(QueueRecord::Kind kind);
  // The target's submission arguments: a worker takes a priority after them.
  std::vector<Value> with_priority(const QueueRecord &q, std::vector<Value> args);
  QueueRecord *any_queue();  // live_queue, or a new one
  void fail(const std::string &what);
  std::string describe(ObjectId job) const;
  bool main_thread() const { return std::this_thread::get_id() == main_; }
  std::int64_t pick(std::int64_t count) {
    return std::uniform_int_distribution<std::int64_t>(0, count - 1)(rng_);
  }
  bool chance(int percent) { return pick(100) < percent; }
  Value call(const Value &target, const char *method, std::vector<Value> args = {});
  Value call_static(const char *cls, const char *method, std::vector<Value> args = {});
  void check_prints();
  std::int64_t parked_monitor();
  void check_parked(const QueueRecord &q, std::int64_t before, std::int64_t parked);
  bool in_flight(const Value &job);

  // --- the poker thread -------------------------------------------------------------------
  void poke_loop();
  void offer_to_poker(const Value &job, bool may_flip_process);

  qjhost::Engine &engine_;
  SoakOptions options_;
  std::mt19937_64 rng_;
  const std::thread::id main_ = std::this_thread::get_id();
  std::int64_t step_ = 0;
  const char *action_ = "start";
  std::int64_t jobs_made_ = 0;
  std::int64_t finalizations_ = 0;
  std::int64_t computed_ = 0;
  bool failed_ = false;
  int failures_ = 0;
  std::map<std::string, std::int64_t> expected_seen_;
  std::string skipped_;
  const char *kind_ = "";  // the kind of the job being made

  std::map<ObjectId, JobRecord> jobs_;
  std::map<ObjectId, QueueRecord> queues_;
  std::vector<Value> contexts_;
  std::vector<ObjectId> withdrawn_;
  std::shared_ptr<const qjhost::Script> teardown_script_, process_script_, declining_script_;
  std::shared_ptr<const qjhost::Script> sink_script_;
  Value counter_shader_;  // the counting kernel's RDShaderFile
  Value batched_listener_;
  bool jobs_connected_ = false;  // the listener is on the Jobs singleton's batched signal
  std::vector<std::thread> releasers_;

  std::mutex poker_mutex_;
  struct Poked {
    Value job;
    bool may_flip_process = false;
  };
  std::vector<Poked> poker_jobs_;  // guarded by poker_mutex_
  std::atomic<bool> poker_stop_{false};
  std::atomic<std::int64_t> poker_rounds_{0};
  std::thread poker_;

  static const std::vector<Action> kActions;
  static const std::vector<JobKind> kJobKinds;
};

}  // namespace qj::soak
