/*
 * Draws weighted random steps from one seeded generator, applies them to live queues and jobs, and
 * keeps its own books to hold against the library's counters. submitted opens a job's cycle,
 * on_finalized closes it and credits the owning queue, and on_teardown settles it; end_phase then
 * stops the queues, waits for the stragglers and compares the books. jobs_ and queues_ have no
 * lock and belong to the main thread, while the poker thread reaches jobs through poker_jobs_
 * under its mutex. The generator's draws are part of a replay, so an added, removed or reordered
 * draw changes what a given seed does.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "core/int_kernel.h"
#include "soak/soak_fixture.h"
#include "soak/soak_host.h"

namespace qj::soak {

namespace {

// Job ids come from a small set, so that dispatches group several jobs under one id.
const char *const kIds[] = {"alpha", "beta", "gamma", "delta", "epsilon"};

// Prints the soak causes on purpose: refusals of work a stopping queue or an active job cannot
// take, and the poker's out-of-range values.
const char *const kExpectedPrints[] = {
    "while '",  // "Cannot enqueue ... while '<queue>' is shutting down."
    "refused a job",
    "invalid JobProcess variant",
    "invalid JobFallback variant",
    "was already finalized",  // a second Job.complete of one cycle
    "invalid JobPriority variant",
    "JobWorker: Cannot enqueue a job while shutting down.",
    "JobWorker: Job ",  // a refusal with the reason
    "when it left the scene tree",
    "did not provide an RDShaderFile",  // the soak's compute jobs bring no shader
};

constexpr std::int64_t kHeldJobs = 256;  // jobs the soak keeps for resubmission
constexpr std::int64_t kPokedJobs = 32;  // jobs the poker holds at a time
// Limits new_queue alone and counts plain JobQueues; workers have a limit of their own, and
// recreate_queue can go past this one.
constexpr std::size_t kLiveQueues = 6;

Value dictionary_with(const char *key, const Value &value) {
  Value d = Value::dictionary();
  d.set(Value(key), value);
  return d;
}

// A kernel that adds one to every 32-bit integer of the storage buffer at set 0, binding 0: a
// counting job's buffer holds its start values plus the dispatches since its last setup.
constexpr const char *kCounterKernel = "the soak's counter";
// The values differ so that mixed-up elements show: {3, 2, 4, 5} lies 2, 0, 1 and 1 above the
// start, which check_count rejects.
const std::vector<std::int32_t> kCounterStart{1, 2, 3, 4};

using testing::int_bytes;
using testing::ints_of;

// The storage uniform a counting job made at its last setup, read back by its _compute. Any
// thread (the job's lane, one at a time).
struct CounterUniform {
  // Held just while uniform is copied in or out; the engine calls that make and read the buffer
  // run outside it.
  std::mutex mutex;
  Value uniform;
};

}  // namespace

// QUEUED or POSTED: what a job reads once a queue took it, until the main thread delivers it.
bool Soak::in_flight(const Value &job) {
  // The other values seen in this file are the resting ones, 0 (WAITING) and 4, which end_phase
  // accepts once the queues are gone.
  const std::int64_t status = engine_.get(job, "status").as_int();
  return status == 1 || status == 2;
}

// An unset or empty variable gives the fallback. Anything else is parsed as decimal and raised to
// at least 1, so "0", "-5" and "abc" (which strtoll reads as 0) each give one job.
std::int64_t soak_jobs_from_env(std::int64_t fallback) {
  const char *text = std::getenv("QJ_SOAK_JOBS");
  if (!text || !*text) return fallback;
  return std::max<std::int64_t>(1, std::strtoll(text, nullptr, 10));
}

// A seed from the environment is used as it stands, without the salt, so that the printed seed can
// be passed back unchanged. Otherwise the clock is mixed with the salt in unsigned arithmetic,
// where overflow simply wraps.
std::uint64_t soak_seed_from_env(std::uint64_t salt) {
  const char *text = std::getenv("QJ_SOAK_SEED");
  if (text && *text) return std::strtoull(text, nullptr, 10);
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) * 0x9e3779b97f4a7c15ull + salt;
}

// The weights are relative and add up to 114, so submit gets 30/114, about 105 of 400 steps. A
// seed picks entries by index, so inserting or moving one changes what old seeds replay. The names
// are also data: QJ_SOAK_SKIP matches them and submit_array compares its own with "park_array".
const std::vector<Soak::Action> Soak::kActions{
    {"new_queue", 3, &Soak::new_queue},
    {"submit", 30, &Soak::submit},
    {"submit_array", 6, &Soak::submit_array},
    {"park", 8, &Soak::park},
    {"park_array", 3, &Soak::park_array},
    {"admit_parked", 8, &Soak::admit_parked},
    {"withdraw", 6, &Soak::withdraw},
    {"resubmit_withdrawn", 3, &Soak::resubmit_withdrawn},
    {"run_queued", 8, &Soak::run_queued},
    {"flush", 3, &Soak::flush},
    {"frame", 20, &Soak::frame},
    {"shutdown_queue", 1, &Soak::shutdown_queue},
    {"recreate_queue", 1, &Soak::recreate_queue},
    {"release_queue", 1, &Soak::release_queue},
    {"release_queue_off_main", 1, &Soak::release_queue_off_main},
    {"drop_job", 4, &Soak::drop_job},
    {"toggle_trace", 1, &Soak::toggle_trace},
    {"new_context", 1, &Soak::new_context},
    {"dispose_context", 1, &Soak::dispose_context},
    {"new_worker", 1, &Soak::new_worker},
    {"move_worker", 1, &Soak::move_worker},
    {"restart_worker", 1, &Soak::restart_worker},
    {"free_worker", 1, &Soak::free_worker},
    {"free_worker_off_main", 1, &Soak::free_worker_off_main},
};

// The weights add up to 75, so a workload job comes up in 30 of 75 draws. The name is stored in
// the job's record, and track looks for "counting" to decide whether the results are checked, so
// renaming that entry would switch the check off.
const std::vector<Soak::JobKind> Soak::kJobKinds{
    {"workload", 30, &Soak::workload_job},    {"script", 15, &Soak::script_job},
    {"declining", 5, &Soak::declining_job},   {"reporting", 5, &Soak::reporting_job},
    {"continuous", 5, &Soak::continuous_job}, {"render", 5, &Soak::render_job},
    {"compute", 5, &Soak::compute_job},       {"counting", 5, &Soak::counting_job},
};

// options_ is declared before rng_, so it already holds the options when the generator is seeded
// from it. Swapping the two declarations would seed from an uninitialized member.
Soak::Soak(qjhost::Engine &engine, SoakOptions options)
    : engine_(engine), options_(std::move(options)), rng_(options_.seed) {
  // QJ_SOAK_SKIP: actions (comma-separated) to leave out, for narrowing a failure down.
  if (const char *skip = std::getenv("QJ_SOAK_SKIP")) skipped_ = "," + std::string(skip) + ",";
  // The handler captures this, so jobs must finish their teardowns while the soak exists; ~Soak
  // sees to that through release_all before the members go.
  auto teardown = std::make_shared<qjhost::Script>();
  teardown->path = "res://soak_job.gd";
  teardown->methods["_teardown"] = [this](const Call &c) {
    on_teardown(c.self.object_id());
    return Value();
  };
  // Lives in this script because render_job attaches it; the scripts copied from it below carry
  // the method along as well.
  teardown->methods["_render"] = [](const Call &) { return dictionary_with("rendered", Value(true)); };
  teardown_script_ = teardown;

  // Copying keeps the counting _teardown. A job script without it would leave end_phase with fewer
  // teardowns than finalizations, which it reports as a failure.
  auto process = std::make_shared<qjhost::Script>(*teardown);
  process->path = "res://soak_process.gd";
  process->methods["_process_thread"] = [](const Call &) { return dictionary_with("sum", Value(3)); };
  process_script_ = process;

  // The soak does not assume how a declined delivery ends: on_finalized books whichever of the two
  // signals arrives.
  auto declining = std::make_shared<qjhost::Script>(*process);
  declining->path = "res://soak_declining.gd";
  declining->methods["_should_deliver"] = [](const Call &) { return Value(false); };
  declining_script_ = declining;

  // Tokens count up from 1, so 0 is not handed out at the start. The counter is shared with the
  // handler and lives as long as the script does.
  auto sink = std::make_shared<qjhost::Script>();
  sink->path = "res://soak_sink.gd";
  auto tokens = std::make_shared<std::atomic<std::int64_t>>(0);
  sink->methods["begin"] = [tokens](const Call &) { return Value(tokens->fetch_add(1) + 1); };
  for (const char *m : {"end", "register_owner", "register_thread"})
    sink->methods[m] = [](const Call &) { return Value(); };
  sink_script_ = sink;

  // Registered before the shader is made, since the shader refers to the kernel by this name.
  testing::register_int_kernel(kCounterKernel, [](std::int32_t v) { return v + 1; });
  counter_shader_ = kernel_shader(engine_, kCounterKernel);

  // One callable serves the queues, the workers and the singleton, and is kept because release_all
  // has to pass the same one to disconnect.
  batched_listener_ = engine_.callable(
      [this](const Call &c) {
        on_batched(c);
        return Value();
      },
      "soak_batched");
  // Started in the body, when the members it uses are constructed. It finds poker_jobs_ empty and
  // yields until track offers the first job.
  if (options_.poker) poker_ = std::thread([this] { poke_loop(); });
  watch_jobs_singleton();
}

// Gives the Jobs singleton a record like any other target. Called at construction and again after
// end_phase has cleared the records; a second call within a phase changes nothing.
void Soak::watch_jobs_singleton() {
  if (!engine_.has_singleton("Jobs")) return;
  const Value jobs = engine_.singleton("Jobs");
  // operator[] makes the record if there is none, and a nil queue tells a new one from one already
  // filled in.
  QueueRecord &q = queues_[jobs.object_id()];
  if (!q.queue.is_nil()) return;
  q.queue = jobs;
  q.kind = QueueRecord::Kind::Jobs;
  q.stats = engine_.get(jobs, "stats");
  q.driver = engine_.get(jobs, "driver").as_int();
  // Its totals run on across restarts and phases: what was seen before counts.
  q.delivered = engine_.get(q.stats, "delivered").as_int();
  q.discarded = engine_.get(q.stats, "discarded").as_int();
  // The connection belongs to the singleton and outlasts the record that end_phase clears, so a
  // flag of the soak, not the record, remembers it.
  if (!jobs_connected_) engine_.connect(jobs, "batched", batched_listener_);
  jobs_connected_ = true;
}

// Also joins the threads: a std::thread that is still joinable when destroyed terminates the
// program.
Soak::~Soak() {
  release_all();
}

std::string Soak::where() const {
  std::ostringstream out;
  out << "seed " << options_.seed << " step " << step_ << " (" << action_ << ")";
  return out.str();
}

// Goes by last_owner because owner is back at 0 once a cycle ends or the job is withdrawn. An id
// without a record gives just its number, and the queue's part is left out when its record is
// gone.
std::string Soak::describe(ObjectId id) const {
  std::string text = "job " + std::to_string(id);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return text;
  text += std::string(" (") + it->second.kind;
  auto q = queues_.find(it->second.last_owner);
  if (q != queues_.end())
    text += ", queue " + std::to_string(q->first) + " driver " + std::to_string(q->second.driver) + ":" +
            q->second.history;
  return text + ")";
}

// Records the failure and returns, so the caller goes on unless it returns itself. failed_ is set
// even for failures past the printed ones, and it is what stops run_phase and run.
void Soak::fail(const std::string &what) {
  failed_ = true;
  if (++failures_ > 20) return;  // the first ones tell the story
  ADD_FAILURE() << where() << ": " << what << "\n  replay: QJ_SOAK_SEED=" << options_.seed
                << " QJ_SOAK_JOBS=" << options_.jobs;
}

// The value is handed on even when the call failed, so callers that need an object still test it
// for nil.
Value Soak::call(const Value &target, const char *method, std::vector<Value> args) {
  qjhost::CallResult r = engine_.call(target, method, std::move(args));
  if (!r.ok()) fail(std::string("call ") + method + " failed with error " + std::to_string(r.error.error));
  return r.value;
}

// Static methods go through ClassDB, which takes the class and the method name ahead of the
// method's own arguments.
Value Soak::call_static(const char *cls, const char *method, std::vector<Value> args) {
  std::vector<Value> all{Value(cls), Value::string_name(method)};
  all.insert(all.end(), args.begin(), args.end());
  return call(engine_.singleton("ClassDB"), "class_call_static", std::move(all));
}

// --- the run ---------------------------------------------------------------------------------

void Soak::run() {
  // The job budget is tested between phases. If it runs out in the middle of one, new_job gives
  // nothing and the remaining steps work with the jobs at hand. A phase cut short by a failure
  // still gets its end_phase.
  while (jobs_made_ < options_.jobs && !failed_) {
    run_phase();
    end_phase();
  }
}

void Soak::run_phase() {
  std::vector<double> weights;
  for (const Action &a : kActions) weights.push_back(a.weight);
  std::discrete_distribution<std::size_t> choose(weights.begin(), weights.end());
  for (std::int64_t i = 0; i < options_.phase_steps && !failed_; ++i) {
    const Action &a = kActions[choose(rng_)];
    ++step_;
    // Set before the action runs, since both where() and submit_array read it.
    action_ = a.name;
    // The commas on both sides keep "park" from matching inside ",park_array,". A skipped action
    // has used up its step and its choice, but not the draws its body would have made, so the
    // steps after it can differ from an unskipped run of the same seed.
    if (skipped_.find("," + std::string(a.name) + ",") != std::string::npos) continue;
    (this->*a.run)();
  }
}

// The order matters: close the cycles, join the releasing threads, run frames until the jobs
// settle, compare jobs and totals, and drop the records last. Comparing earlier would report work
// still on its way, and dropping earlier would leave late signals with no record to find.
void Soak::end_phase() {
  action_ = "end_phase";
  // A withdrawn job belongs to no queue, so shutting the queues down would leave its cycle open;
  // the soak ends it here.
  for (ObjectId id : withdrawn_) {
    JobRecord &r = jobs_[id];
    if (r.withdrawn && r.job) call(*r.job, "discard");
  }
  withdrawn_.clear();
  for (auto &[id, q] : queues_) {
    // Queues that shutdown_queue stopped are shut a second time, so a repeated shutdown is
    // exercised too. Released ones are nil and skipped, but their records stay for the totals
    // below.
    if (!q.queue.is_nil()) call(q.queue, "shutdown");
    q.history += " end_phase@" + std::to_string(step_);
  }
  if (engine_.has_singleton("Jobs")) {
    // With the singleton stopped its monitors read nothing in flight.
    const Value performance = engine_.singleton("Performance");
    for (const char *monitor : {"Jobs/Queued", "Jobs/Parked", "Jobs/Running", "Jobs/Results"}) {
      const std::int64_t value =
          engine_.call(performance, "get_custom_monitor", {Value::string_name(monitor)}).value.as_int();
      if (value != 0) fail(std::string("the monitor ") + monitor + " reads " + std::to_string(value));
    }
  }
  // Joined before the wait, so that whatever a releasing thread defers to the main thread is
  // already pending when the frames run.
  for (std::thread &t : releasers_) t.join();
  releasers_.clear();
  // A queue released on another thread is shut down by a deferred call of the main thread, and
  // a continuous job its dispatch parked again waits there with no open cycle the soak knows of.
  const auto settled = [&] {
    return std::all_of(jobs_.begin(), jobs_.end(), [&](const auto &e) {
      if (e.second.open || e.second.pending_teardown) return false;
      // For a one-shot job the two flags say enough. A continuous one is asked for its status as
      // well, and counts as settled once it is freed.
      if (!e.second.continuous) return true;
      const Value job = engine_.object_by_id(e.first);
      return job.is_nil() || !in_flight(job);
    });
  };
  // Waiting runs real frames, since deliveries and deferred calls need the main thread; it gives
  // up after testing::kPatience.
  if (!engine_.frames_until(settled,
                            std::chrono::duration_cast<std::chrono::milliseconds>(testing::kPatience))) {
    // Names the first stuck job and stops. A continuous job that is merely still in flight has
    // neither flag set, so the status check further down reports it instead.
    for (const auto &[id, r] : jobs_) {
      if (r.open || r.pending_teardown) {
        const Value job = engine_.object_by_id(id);
        fail(describe(id) + " never finished its cycle: open " + std::to_string(r.open) +
             ", teardown pending " + std::to_string(r.pending_teardown) + ", status " +
             (job.is_nil() ? std::string("(freed)") : std::to_string(engine_.get(job, "status").as_int())));
        break;
      }
    }
  }
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    const ObjectId id = it->first;
    JobRecord &r = it->second;
    // A job delivered, resubmitted and then discarded has accepted 2, completed 1, discarded 1 and
    // teardowns 2. Withdrawing and resubmitting within one cycle adds nothing, because submitted
    // counts an open cycle once.
    const std::int64_t finalized = r.completed + r.discarded;
    if (finalized != r.teardowns)
      fail("job " + std::to_string(id) + " finalized " + std::to_string(finalized) + " times with " +
           std::to_string(r.teardowns) + " teardowns");
    if (!r.continuous && !r.volatile_job && finalized != r.accepted)
      fail("one-shot " + describe(id) + " accepted " + std::to_string(r.accepted) + " times, finalized " +
           std::to_string(finalized));
    // Its queue may park a continuous job again without the soak submitting it, so one acceptance
    // with five finalizations is fine, while fewer finalizations than acceptances means a lost
    // cycle.
    if (r.continuous && finalized < r.accepted)
      fail("continuous job " + std::to_string(id) + " accepted " + std::to_string(r.accepted) +
           " times, finalized only " + std::to_string(finalized));
    const Value job = engine_.object_by_id(id);
    if (!job.is_nil()) {
      const std::int64_t status = engine_.get(job, "status").as_int();
      if (status != 0 && status != 4)
        fail(describe(id) + " has status " + std::to_string(status) + " with no queue left");
    }
    // Records of jobs that are gone are done with; held jobs stay for resubmission.
    if (job.is_nil() || !r.job) {
      // erase returns the next entry, which keeps the loop valid. A job that just the poker still
      // holds loses its record too, as the soak has no reference left to submit it with.
      it = jobs_.erase(it);
    } else {
      // Levels the counts for the next phase: a continuous job accepted once and finalized five
      // times goes on with 5 and 5. The teardowns are left alone, as they already match.
      r.accepted = r.completed + r.discarded;
      ++it;
    }
  }
  // Released queues are compared as well, through the stats object their record kept. Cycles that
  // ended while withdrawn had owner 0 and are in no queue's count.
  for (auto &[id, q] : queues_) {
    const std::int64_t delivered = engine_.get(q.stats, "delivered").as_int();
    const std::int64_t discarded = engine_.get(q.stats, "discarded").as_int();
    if (delivered != q.delivered || discarded != q.discarded)
      fail("queue " + std::to_string(id) + " (driver " + std::to_string(q.driver) + ") counts " +
           std::to_string(delivered) + " delivered and " + std::to_string(discarded) + " discarded; seen " +
           std::to_string(q.delivered) + " and " + std::to_string(q.discarded));
  }
  // Done after the comparison, so that neither the deletion nor the restart can shift the totals.
  // The singleton was shut above and has to take work again in the next phase.
  for (auto &[id, q] : queues_) {
    if (q.kind == QueueRecord::Kind::Worker && !q.queue.is_nil()) engine_.free(q.queue);
    if (q.kind == QueueRecord::Kind::Jobs) call(q.queue, "restart");
  }
  // Drops the soak's references to the plain queues. The singleton's record goes as well, so it is
  // made anew with its present totals as the starting point.
  queues_.clear();
  watch_jobs_singleton();
  // Held jobs beyond what resubmission needs are let go, on the main thread.
  std::int64_t held = 0;
  // Keeps the first 256 held jobs in id order. The others lose the soak's reference here and their
  // record at the next end_phase.
  for (auto &[id, r] : jobs_) {
    if (r.job && ++held > kHeldJobs) r.job.reset();
  }
  check_prints();
}

// Sorts the prints since the last check into the soak's own, the options' and unexpected ones. The
// soak's own are tested first, so a print matching one of those is not counted for seen_expected.
void Soak::check_prints() {
  for (const qjhost::Print &p : engine_.prints()) {
    if (std::any_of(std::begin(kExpectedPrints), std::end(kExpectedPrints),
                    [&](const char *f) { return p.text().find(f) != std::string::npos; }))
      continue;
    bool expected = false;
    // No break after a match, because one print may hold several fragments: a text with both
    // "Thread" and "could not start" adds one to each count.
    for (const std::string &f : options_.expected_errors) {
      if (p.text().find(f) == std::string::npos) continue;
      ++expected_seen_[f];
      expected = true;
    }
    if (expected) continue;
    fail("unexpected print: " + p.text());
  }
  // Without this the next check would count the same prints again.
  engine_.clear_prints();
}

std::int64_t Soak::seen_expected(const std::string &fragment) const {
  auto it = expected_seen_.find(fragment);
  return it == expected_seen_.end() ? 0 : it->second;
}

void Soak::quiesce() {
  end_phase();
  for (Value &context : contexts_) call(context, "dispose");
  contexts_.clear();
  call_static("JobRenderContext", "dispose_shared");
  // Two frames let work the disposals deferred come through, and a second check is needed because
  // end_phase judged and cleared the prints before the contexts went.
  engine_.frames(2);
  check_prints();
}

// The poker stops first, so that no property changes during the last phase. jobs_ is cleared near
// the end, since on_finalized and on_teardown fail for a job without a record.
void Soak::release_all() {
  action_ = "release_all";
  if (poker_.joinable()) {
    poker_stop_ = true;
    poker_.join();
  }
  {
    std::lock_guard lock(poker_mutex_);
    poker_jobs_.clear();
  }
  end_phase();
  queues_.clear();  // the Jobs singleton stays the engine's, without the soak's listener
  if (jobs_connected_)
    engine_.call(engine_.singleton("Jobs"), "disconnect", {Value::string_name("batched"), batched_listener_});
  jobs_connected_ = false;
  for (std::thread &t : releasers_) t.join();
  releasers_.clear();
  for (Value &context : contexts_) call(context, "dispose");
  contexts_.clear();
  jobs_.clear();
  engine_.frames(2);
}

// --- steps -----------------------------------------------------------------------------------

Soak::QueueRecord *Soak::live_queue() {
  // A queue that was shut down still counts as live, so later steps also try a stopped one. The
  // pointer stays valid when records are added, because std::map does not move its nodes, but not
  // past end_phase, which clears the map.
  std::vector<QueueRecord *> live;
  for (auto &[id, q] : queues_)
    if (!q.queue.is_nil()) live.push_back(&q);
  // Must come before pick, as pick(0) would ask for a number between 0 and -1, which the
  // distribution does not allow.
  if (live.empty()) return nullptr;
  return live[pick(static_cast<std::int64_t>(live.size()))];
}

Soak::QueueRecord *Soak::live(QueueRecord::Kind kind) {
  std::vector<QueueRecord *> found;
  for (auto &[id, q] : queues_)
    if (!q.queue.is_nil() && q.kind == kind) found.push_back(&q);
  if (found.empty()) return nullptr;
  return found[pick(static_cast<std::int64_t>(found.size()))];
}

// For a worker or the singleton, enqueue(job) becomes enqueue(job, p) with p from 0 to 2. A plain
// queue gets its arguments unchanged and uses up no draw.
std::vector<Value> Soak::with_priority(const QueueRecord &q, std::vector<Value> args) {
  if (q.kind != QueueRecord::Kind::Queue) args.push_back(Value(pick(3)));
  return args;
}

// Can still return null, when new_queue made nothing, so callers check. The singleton's record
// counts as live, so where it exists a submission may go there instead of making a queue.
Soak::QueueRecord *Soak::any_queue() {
  if (QueueRecord *q = live_queue()) return q;
  new_queue();
  return live_queue();
}

void Soak::new_queue() {
  std::size_t live = 0;
  // The condition covers both tests: a released record or one of another kind adds 0, a live
  // JobQueue adds 1.
  for (auto &[id, q] : queues_) live += q.queue.is_nil() || q.kind != QueueRecord::Kind::Queue ? 0 : 1;
  if (live >= kLiveQueues) return;
  const std::int64_t driver = options_.drivers[pick(static_cast<std::int64_t>(options_.drivers.size()))];
  const std::int64_t threads = driver == kManual || driver == kMain ? 0 : 1 + pick(4);
  // Draws inside braces are evaluated left to right, so a seed gives the same arguments each time;
  // as plain function arguments their order would be up to the compiler.
  const Value queue = call_static("JobQueue", "create_with_driver",
                                  {Value(pick(3)), Value(driver), Value(1 + pick(64)), Value(threads)});
  if (queue.is_nil()) return fail("create_with_driver gave no queue");
  engine_.connect(queue, "batched", batched_listener_);
  QueueRecord &q = queues_[queue.object_id()];
  q.queue = queue;
  // Kept apart from the queue, so that the totals can be read after the queue has been released.
  q.stats = engine_.get(queue, "stats");
  q.driver = driver;
}

// Books the outcome of a submission and must run before the next frame or flush. Delivery happens
// on the main thread, so until then an accepted job still reads in flight, however quickly its
// executor finished.
void Soak::submitted(const Value &job, ObjectId queue, bool accepted) {
  JobRecord &r = jobs_[job.object_id()];
  const bool active = in_flight(job);
  if (active != accepted)
    fail(std::string("a job reads ") + (active ? "active" : "waiting") + " after the queue " +
         (accepted ? "accepted" : "refused") + " it");
  if (!accepted) return;
  // A withdrawn job comes back with its cycle still open, and taking it again continues that cycle
  // instead of adding one.
  if (!r.open) ++r.accepted;
  r.open = true;
  r.owner = queue;
  r.last_owner = queue;
  // Only an accepted job leaves withdrawn_; a refused one has returned above and stays listed.
  if (r.withdrawn) {
    r.withdrawn = false;
    withdrawn_.erase(std::remove(withdrawn_.begin(), withdrawn_.end(), job.object_id()), withdrawn_.end());
  }
}

void Soak::submit() {
  QueueRecord *q = any_queue();
  std::optional<Value> job = idle_job();
  if (!q || !job) return;
  const bool accepted = call(q->queue, "enqueue", with_priority(*q, {*job})).as_bool();
  submitted(*job, q->queue.object_id(), accepted);
}

// The Jobs singleton's parked monitor. Parked jobs move only when the main thread admits them
// (a frame, a restart, a shutdown), so between two of the soak's own calls it changes by what
// the soak parked: a count that holds without any timing.
std::int64_t Soak::parked_monitor() {
  const Value performance = engine_.singleton("Performance");
  return engine_.call(performance, "get_custom_monitor", {Value::string_name("Jobs/Parked")}).value.as_int();
}

void Soak::check_parked(const QueueRecord &q, std::int64_t before, std::int64_t parked) {
  if (q.kind != QueueRecord::Kind::Jobs) return;
  const std::int64_t after = parked_monitor();
  if (after - before != parked)
    fail("the monitor Jobs/Parked went from " + std::to_string(before) + " to " + std::to_string(after) +
         " after " + std::to_string(parked) + " jobs were parked");
}

void Soak::park() {
  QueueRecord *q = any_queue();
  std::optional<Value> job = idle_job();
  if (!q || !job) return;
  // Read right before the call, after any job was made, so the difference is what this call
  // parked. Other targets have no such monitor, and check_parked ignores the 0 for them.
  const std::int64_t before = q->kind == QueueRecord::Kind::Jobs ? parked_monitor() : 0;
  const bool accepted = call(q->queue, "park", with_priority(*q, {*job})).as_bool();
  check_parked(*q, before, accepted ? 1 : 0);
  submitted(*job, q->queue.object_id(), accepted);
}

void Soak::submit_array() {
  QueueRecord *q = any_queue();
  if (!q) return;
  Value jobs = Value::array();
  std::vector<Value> made;
  for (std::int64_t i = 1 + pick(8); i > 0; --i) {
    std::optional<Value> job = idle_job();
    if (!job) break;
    // idle_job can offer the same held job twice, since it is not marked open before it is
    // submitted. Repeats are left out, so the array may be shorter than drawn, and it is empty
    // once there are no jobs to be had.
    if (std::any_of(made.begin(), made.end(),
                    [&](const Value &m) { return m.object_id() == job->object_id(); }))
      continue;
    jobs.push_back(*job);
    made.push_back(*job);
  }
  const bool parks = action_ == std::string("park_array");
  const std::int64_t before = parks && q->kind == QueueRecord::Kind::Jobs ? parked_monitor() : 0;
  const std::int64_t taken =
      call(q->queue, parks ? "park_array" : "enqueue_array", with_priority(*q, {jobs})).as_int();
  if (parks) check_parked(*q, before, taken);
  // The call returns a count and not which jobs it took, so that is read from each job's status.
  // If 3 of 5 were taken, exactly 3 must read in flight; this comparison is the real check,
  // because submitted is given the status it would test against.
  std::int64_t active = 0;
  for (const Value &job : made) {
    const bool accepted = in_flight(job);
    active += accepted ? 1 : 0;
    submitted(job, q->queue.object_id(), accepted);
  }
  if (active != taken)
    fail("the queue says it took " + std::to_string(taken) + " jobs of the array; " + std::to_string(active) +
         " are active");
}

void Soak::park_array() {
  submit_array();
}

void Soak::admit_parked() {
  if (QueueRecord *q = live(QueueRecord::Kind::Queue)) call(q->queue, "admit_parked");
}

void Soak::withdraw() {
  QueueRecord *q = live_queue();
  if (!q) return;
  // A snapshot: executors go on claiming jobs after it is taken, so the withdrawal itself may be
  // refused.
  const Value queued = call(q->queue, "queued_jobs");
  if (queued.size() == 0) return;
  const Value job = queued.at(static_cast<std::size_t>(pick(static_cast<std::int64_t>(queued.size()))));
  if (!call(q->queue, "withdraw", {job}).as_bool()) return;  // an executor claimed it meanwhile
  JobRecord &r = jobs_[job.object_id()];
  if (!r.open && !r.continuous) fail("withdrew a job with no open cycle");
  r.open = true;  // a continuous job's queue opened this cycle when it parked it again
  if (engine_.get(job, "status").as_int() != 0) fail("a withdrawn job is not WAITING");
  // With no owner, on_finalized credits no queue, and a completion made below does not pass for
  // one made by a dispatch.
  r.owner = 0;
  r.withdrawn = true;
  r.job = job;  // the soak holds withdrawn jobs until their cycle ends
  // One in four is discarded, one in four completed by hand, and the remaining half keep their
  // cycle open.
  switch (pick(4)) {
    case 0:
      call(job, "discard");
      break;
    case 1:
      call(job, "complete");
      call(job, "complete");  // the second finds the cycle finalized and is ignored
      break;
    default:
      withdrawn_.push_back(job.object_id());  // for resubmit_withdrawn or the phase's end
      break;
  }
}

void Soak::resubmit_withdrawn() {
  if (withdrawn_.empty()) return;
  const std::size_t index = static_cast<std::size_t>(pick(static_cast<std::int64_t>(withdrawn_.size())));
  const ObjectId id = withdrawn_[index];
  JobRecord &r = jobs_[id];
  QueueRecord *q = any_queue();
  if (!q || !r.job) return;
  const Value job = *r.job;
  // If the queue refuses, the job stays in withdrawn_ with its cycle open, for a later try or for
  // end_phase to discard.
  const bool accepted = call(q->queue, chance(50) ? "enqueue" : "park", with_priority(*q, {job})).as_bool();
  submitted(job, q->queue.object_id(), accepted);
}

void Soak::run_queued() {
  std::vector<QueueRecord *> manual;
  for (auto &[id, q] : queues_)
    if (!q.queue.is_nil() && q.driver == kManual) manual.push_back(&q);
  if (manual.empty()) return;
  QueueRecord *q = manual[pick(static_cast<std::int64_t>(manual.size()))];
  const Value queued = call(q->queue, "queued_jobs");
  // Runs one to four jobs from the front of the snapshot; the minimum keeps the index inside a
  // shorter or empty one.
  for (std::size_t i = 0, n = std::min<std::size_t>(queued.size(), 1 + pick(4)); i < n; ++i)
    call(q->queue, "run_queued", {queued.at(i)});
}

void Soak::flush() {
  if (QueueRecord *q = live_queue()) call(q->queue, "flush");
}

void Soak::frame() {
  engine_.frame();
}

// The record keeps its queue, so later steps still submit to the stopped queue and meet its
// refusals, whose texts kExpectedPrints lets through.
void Soak::shutdown_queue() {
  QueueRecord *q = live_queue();
  if (!q) return;
  call(q->queue, "shutdown");
  q->shut = true;
  q->history += " shutdown@" + std::to_string(step_);
}

// The old queue stays in its record and can be picked again. The new one gets a record of its own
// with the same driver and totals starting at 0.
void Soak::recreate_queue() {
  QueueRecord *q = live(QueueRecord::Kind::Queue);
  if (!q) return;
  const Value fresh = call(q->queue, "recreate");
  if (fresh.is_nil()) return fail("recreate gave no queue");
  engine_.connect(fresh, "batched", batched_listener_);
  const std::int64_t driver = q->driver;
  QueueRecord &r = queues_[fresh.object_id()];
  r.queue = fresh;
  r.stats = engine_.get(fresh, "stats");
  r.driver = driver;
}

// A nil queue marks the record as released. The record itself must stay: finalizations may still
// come in for its jobs, and end_phase compares its totals.
void Soak::release_queue() {
  if (QueueRecord *q = live(QueueRecord::Kind::Queue)) {
    q->queue = Value();
    q->history += " released@" + std::to_string(step_);
  }
}

void Soak::release_queue_off_main() {
  if (!options_.release_queues_off_main) return;
  QueueRecord *q = live(QueueRecord::Kind::Queue);
  if (!q) return;
  // The thread may drop the last reference while an executor or a dispatch still works for it.
  releasers_.emplace_back([queue = std::move(q->queue)]() mutable { queue = Value(); });
  // A moved-from Value need not read as nil, and nil is what the other steps go by to leave a
  // released queue alone.
  q->queue = Value();
  q->history += " released_off_main@" + std::to_string(step_);
}

void Soak::new_worker() {
  if (!engine_.class_exists("JobWorker")) return;
  std::size_t live = 0;
  for (auto &[id, q] : queues_) live += q.kind == QueueRecord::Kind::Worker && !q.queue.is_nil() ? 1 : 0;
  if (live >= 2) return;
  const Value worker = engine_.instantiate("JobWorker");
  if (worker.is_nil()) return fail("no JobWorker made");
  const std::int64_t driver = options_.drivers[pick(static_cast<std::int64_t>(options_.drivers.size()))];
  engine_.set(worker, "driver", Value(driver));
  engine_.set(worker, "num_threads", Value(driver == kManual || driver == kMain ? 0 : 1 + pick(4)));
  engine_.set(worker, "batch_size", Value(1 + pick(64)));
  engine_.connect(worker, "batched", batched_listener_);
  QueueRecord &q = queues_[worker.object_id()];
  q.queue = worker;
  q.kind = QueueRecord::Kind::Worker;
  q.stats = engine_.get(worker, "stats");
  q.driver = driver;
  // Configured first and then, in six of ten cases, added to the tree. The others can be picked
  // for submissions outside it until move_worker adds them.
  if (chance(60)) {
    engine_.add_child(engine_.root(), worker);
    q.in_tree = true;
  }
}

// Leaving the tree stops the worker's queues (discarding their work); entering it again
// restarts them.
void Soak::move_worker() {
  QueueRecord *q = live(QueueRecord::Kind::Worker);
  if (!q) return;
  if (q->in_tree) {
    engine_.remove_child(engine_.root(), q->queue);
  } else {
    engine_.add_child(engine_.root(), q->queue);
  }
  q->in_tree = !q->in_tree;
  q->history += " moved@" + std::to_string(step_);
}

void Soak::restart_worker() {
  QueueRecord *q = chance(50) ? live(QueueRecord::Kind::Jobs) : live(QueueRecord::Kind::Worker);
  if (!q) return;
  call(q->queue, "restart");
  q->history += " restart@" + std::to_string(step_);
}

// Deleting a worker stops it silently; its jobs are discarded on the way.
void Soak::free_worker() {
  QueueRecord *q = live(QueueRecord::Kind::Worker);
  if (!q) return;
  if (q->in_tree) engine_.remove_child(engine_.root(), q->queue);
  engine_.free(q->queue);
  q->queue = Value();
  q->history += " freed@" + std::to_string(step_);
}

// Freed on another thread once out of the tree, while its executors may still run its jobs:
// the worker hands its stop to the main thread, where its jobs are discarded on a later frame.
// The main thread waits meanwhile, as the engine refuses to free an object whose signal the main
// thread is emitting (a dispatch's batched).
void Soak::free_worker_off_main() {
  QueueRecord *q = live(QueueRecord::Kind::Worker);
  if (!q) return;
  if (q->in_tree) engine_.remove_child(engine_.root(), q->queue);
  q->in_tree = false;
  std::thread([this, worker = q->queue] { engine_.free(worker); }).join();
  q->queue = Value();
  q->history += " freed_off_main@" + std::to_string(step_);
}

// Gives up the soak's reference even if a queue still has the job; the record stays, so its
// finalization is booked. Withdrawn jobs are spared, as the soak holds them until their cycle
// ends.
void Soak::drop_job() {
  std::vector<JobRecord *> held;
  for (auto &[id, r] : jobs_)
    if (r.job && !r.withdrawn) held.push_back(&r);
  if (held.empty()) return;
  held[pick(static_cast<std::int64_t>(held.size()))]->job.reset();
}

void Soak::toggle_trace() {
  const Value trace = engine_.singleton("JobTrace");
  if (chance(50)) {
    // Stays nil in three of ten cases, so that set_sink is also called without a sink, possibly
    // while tracing is on.
    Value sink;
    if (chance(70)) {
      sink = engine_.instantiate("JobTraceSink");
      engine_.attach_script(sink, sink_script_);
    }
    call(trace, "set_sink", {sink});
  }
  call(trace, "set_enabled", {Value(!engine_.get(trace, "enabled").as_bool())});
}

void Soak::new_context() {
  if (!options_.render_jobs || contexts_.size() >= 3) return;
  const Value context = call_static("JobRenderContext", "create", {Value(1 + pick(3))});
  if (!context.is_nil()) contexts_.push_back(context);
}

void Soak::dispose_context() {
  if (!options_.render_jobs) return;
  // The shared context goes when there is no other to choose, and otherwise in one of ten cases.
  if (contexts_.empty() || chance(10)) {
    call_static("JobRenderContext", "dispose_shared");
    return;
  }
  const std::size_t index = static_cast<std::size_t>(pick(static_cast<std::int64_t>(contexts_.size())));
  call(contexts_[index], "dispose");
  // Half of the disposed contexts stay listed, so render jobs are also given a context that is
  // already disposed.
  if (chance(50)) contexts_.erase(contexts_.begin() + static_cast<std::ptrdiff_t>(index));
}

// --- jobs ------------------------------------------------------------------------------------

Value Soak::workload_job(const std::string &id) {
  // Like every other job maker here, this ends with a script that has _teardown, which on_teardown
  // depends on to close the books on each cycle.
  const Value workload = engine_.callable([](const Call &) { return dictionary_with("value", Value(1)); });
  Value job = call_static("Job", "from_workload", {Value::string_name(id), workload});
  engine_.attach_script(job, teardown_script_);
  return job;
}

Value Soak::script_job(const std::string &id) {
  Value job = call_static("Job", "create", {Value::string_name(id)});
  engine_.attach_script(job, process_script_);
  return job;
}

Value Soak::declining_job(const std::string &id) {
  Value job = call_static("Job", "create", {Value::string_name(id)});
  engine_.attach_script(job, declining_script_);
  return job;
}

// The work itself returns normally; the failure is reported as an "error" entry in its results.
Value Soak::reporting_job(const std::string &id) {
  const Value workload =
      engine_.callable([](const Call &) { return dictionary_with("error", Value("the work failed")); });
  Value job = call_static("Job", "from_workload", {Value::string_name(id), workload});
  engine_.attach_script(job, teardown_script_);
  return job;
}

Value Soak::continuous_job(const std::string &id) {
  Value job = workload_job(id);
  engine_.set(job, "process", Value(1));
  return job;
}

Value Soak::render_job(const std::string &id) {
  // Falls back to a workload job, so the kind's weight still yields a job and the budget is used
  // up as usual.
  if (!options_.render_jobs) return workload_job(id);
  Value job = call_static("Job", "create", {Value::string_name(id)});
  engine_.attach_script(job, teardown_script_);
  engine_.set(job, "kind", Value(1));
  // Draws 0 to 3, the valid values; the poker is the one that tries 4.
  engine_.set(job, "fallback", Value(pick(4)));
  if (!contexts_.empty() && chance(70))
    engine_.set(job, "context",
                contexts_[static_cast<std::size_t>(pick(static_cast<std::int64_t>(contexts_.size())))]);
  return job;
}

Value Soak::compute_job(const std::string &id) {
  Value job = render_job(id);
  // Without render jobs render_job returned a workload job, whose kind has to stay as it is.
  // Otherwise kind 1 becomes 2, with a script that provides no shader.
  if (options_.render_jobs) engine_.set(job, "kind", Value(2));
  return job;
}

// A compute job that runs the counting kernel over its own storage buffer; some are CONTINUOUS
// and dispatch again on the buffer they set up once.
Value Soak::counting_job(const std::string &id) {
  if (!options_.render_jobs) return workload_job(id);
  // One per job, shared by the two handlers below. This is also why each counting job gets its own
  // copy of the script.
  auto made = std::make_shared<CounterUniform>();
  auto script = std::make_shared<qjhost::Script>(*teardown_script_);
  script->path = "res://soak_counting.gd";
  const Value shader = counter_shader_;
  script->methods["_provide_shader"] = [shader](const Call &) { return shader; };
  script->methods["_provide_uniforms"] = [made](const Call &call) {
    const Value uniform = qjhost::Engine::current().call_ok(call.self, "_provide_storage_buffer",
                                                            {Value::packed_bytes(int_bytes(kCounterStart))});
    {
      std::lock_guard lock(made->mutex);
      made->uniform = uniform;
    }
    Value sets = Value::array();
    sets.push_back(dictionary_with("data", uniform));
    return sets;
  };
  // Reads the buffer of the last setup, so for a CONTINUOUS job the counts go on: {2, 3, 4, 5}
  // after the first dispatch, {3, 4, 5, 6} after the second.
  script->methods["_compute"] = [made](const Call &call) {
    Value uniform;
    {
      std::lock_guard lock(made->mutex);
      uniform = made->uniform;
    }
    return dictionary_with("count", qjhost::Engine::current().call_ok(call.self, "_read_buffer", {uniform}));
  };
  Value job = call_static("Job", "create", {Value::string_name(id)});
  engine_.attach_script(job, script);
  engine_.set(job, "kind", Value(2));
  engine_.set(job, "group_size", Value::vector3i(1, 1, 1));
  if (chance(40)) engine_.set(job, "process", Value(1));
  if (!contexts_.empty() && chance(50))
    engine_.set(job, "context",
                contexts_[static_cast<std::size_t>(pick(static_cast<std::int64_t>(contexts_.size())))]);
  return job;
}

// A counting job's delivered results: the start values plus one or more dispatches, the same
// number on every element.
void Soak::check_count(const Value &results) {
  if (results.get(Value("count")).is_nil()) return;  // failed, fell back or poked
  const std::vector<std::int32_t> count = ints_of(results.get(Value("count")).as_bytes());
  // The size is tested first, so count[0] is not read from an empty result. {4, 5, 6, 7} is 3
  // above the start throughout and passes; {4, 5, 6, 6} fails on its last element, and an
  // unchanged buffer fails because no dispatch was counted.
  bool counted = count.size() == kCounterStart.size() && count[0] > kCounterStart[0];
  for (std::size_t i = 0; counted && i < count.size(); ++i)
    counted = count[i] - kCounterStart[i] == count[0] - kCounterStart[0];
  if (!counted) return fail("a counting job delivered " + results.to_string());
  ++computed_;
}

std::optional<Value> Soak::new_job() {
  if (jobs_made_ >= options_.jobs) return std::nullopt;
  std::vector<double> weights;
  for (const JobKind &k : kJobKinds) weights.push_back(k.weight);
  std::discrete_distribution<std::size_t> choose(weights.begin(), weights.end());
  const JobKind &kind = kJobKinds[choose(rng_)];
  Value job = (this->*kind.make)(kIds[pick(std::size(kIds))]);
  // Set before track runs, which copies it into the job's record.
  kind_ = kind.name;
  if (job.is_nil()) {
    fail(std::string("no job made of kind ") + kind.name);
    return std::nullopt;
  }
  ++jobs_made_;
  // Read before track offers the job to the poker, which may change the property at any time
  // afterwards.
  const bool continuous = engine_.get(job, "process").as_int() == 1;
  track(job, continuous);
  return job;
}

void Soak::track(const Value &job, bool continuous) {
  const ObjectId id = job.object_id();
  JobRecord &r = jobs_[id];
  r.job = job;
  r.kind = kind_;
  r.continuous = continuous;
  r.volatile_job = options_.poke_process && chance(10);
  if (r.volatile_job) r.continuous = true;  // the poker may make it continuous
  // The handlers capture the id and not the job, because a job whose own signal holds a reference
  // to it would not be freed.
  const ObjectId soak_id = id;
  r.counting = std::string_view(kind_) == "counting";
  const bool counting = r.counting;
  engine_.connect(job, "completed", engine_.callable([this, soak_id, counting](const Call &c) {
    if (counting && !c.args.empty()) check_count(c.args[0]);
    on_finalized(soak_id, true);
    return Value();
  }));
  engine_.connect(job, "discarded", engine_.callable([this, soak_id](const Call &) {
    on_finalized(soak_id, false);
    return Value();
  }));
  // Comes last, so that the record is complete and both signals are connected before another
  // thread can touch the job.
  offer_to_poker(job, r.volatile_job);
}

std::optional<Value> Soak::idle_job() {
  // Mostly fresh jobs; sometimes one the soak holds that has finished its cycle.
  if (chance(20)) {
    // Continuous and volatile jobs are left out: their queue may have parked them again, although
    // the soak sees no open cycle.
    std::vector<JobRecord *> idle;
    for (auto &[id, r] : jobs_)
      if (r.job && !r.open && !r.pending_teardown && !r.continuous) idle.push_back(&r);
    if (!idle.empty()) return *idle[pick(static_cast<std::int64_t>(idle.size()))]->job;
  }
  return new_job();
}

// Runs from a job's completed and discarded signals. For a job enqueued on Q and completed, it
// adds one to the job's completed and to Q's delivered, clears open and waits for the teardown;
// end_phase later expects Q's stats to show the same total.
void Soak::on_finalized(ObjectId id, bool completed) {
  if (!main_thread()) return fail("a job was finalized off the main thread");
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return fail("an untracked job was finalized");
  JobRecord &r = it->second;
  ++finalizations_;
  (completed ? r.completed : r.discarded) += 1;
  if (r.pending_teardown) fail("job " + std::to_string(id) + " was finalized again before its teardown");
  if (!r.open && !r.continuous) fail("job " + std::to_string(id) + " was finalized with no cycle open");
  r.open = false;
  r.pending_teardown = true;
  // Worked out before the owner is cleared below. on_batched reads it later to tell a dispatch's
  // completions from discards and from jobs the soak completed itself.
  r.completes_in_dispatch = completed && r.owner != 0;
  if (r.owner != 0) {
    auto q = queues_.find(r.owner);
    if (q != queues_.end()) (completed ? q->second.delivered : q->second.discarded) += 1;
  }
  // A delivered continuous job stays with its queue, which may park it again.
  if (!(completed && r.continuous)) r.owner = 0;
}

// Expects the signal to have come first: on_finalized sets pending_teardown and this clears it, so
// a second teardown in a row is reported.
void Soak::on_teardown(ObjectId id) {
  if (!main_thread()) return fail("a teardown ran off the main thread");
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return fail("an untracked job was torn down");
  JobRecord &r = it->second;
  ++r.teardowns;
  if (!r.pending_teardown) fail("job " + std::to_string(id) + " was torn down with no finalization before");
  r.pending_teardown = false;
}

void Soak::on_batched(const Call &c) {
  if (!main_thread()) return fail("a batch was delivered off the main thread");
  const Value &jobs = c.args[1];
  if (jobs.size() == 0) fail("an empty batch was delivered");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto it = jobs_.find(jobs.at(i).object_id());
    if (it == jobs_.end()) {
      fail("a batch holds an untracked job");
      continue;
    }
    // So the completed signals must come before their batch; a job that was discarded or completed
    // while withdrawn has this flag off.
    if (!it->second.completes_in_dispatch) fail("a batch holds a job its dispatch did not complete");
  }
}

// --- the poker thread ------------------------------------------------------------------------

void Soak::offer_to_poker(const Value &job, bool may_flip_process) {
  // Declared before the lock, so it is destroyed after the lock is released. A job swapped out
  // with its last reference is therefore freed without holding poker_mutex_.
  Poked poked{job, may_flip_process};
  std::lock_guard lock(poker_mutex_);
  if (static_cast<std::int64_t>(poker_jobs_.size()) < kPokedJobs) {
    poker_jobs_.push_back(std::move(poked));
  } else {
    // The poker's copy of the job it replaces may be the last one: that job goes on this thread
    // or, when the poker still holds it, on the poker's.
    std::swap(poker_jobs_[static_cast<std::size_t>(pick(kPokedJobs))], poked);
  }
}

void Soak::poke_loop() {
  // A generator of its own, since rng_ belongs to the main thread and sharing it would disturb the
  // replay. The seed fixes these draws, but not how they fall between the main thread's steps.
  std::mt19937_64 rng(options_.seed ^ 0x5eedull);
  while (!poker_stop_.load()) {
    Value job;
    bool may_flip_process = false;
    {
      // Held just to copy an entry. The calls below run without it, so the main thread can offer a
      // job while another is being poked, and the copy keeps this one alive meanwhile.
      std::lock_guard lock(poker_mutex_);
      if (!poker_jobs_.empty()) {
        const Poked &p = poker_jobs_[rng() % poker_jobs_.size()];
        job = p.job;
        may_flip_process = p.may_flip_process;
      }
    }
    if (job.is_nil()) {
      std::this_thread::yield();
      continue;
    }
    poker_rounds_.fetch_add(1);
    switch (rng() % 8) {
      case 0:
        engine_.get(job, "status");
        engine_.get(job, "results");
        engine_.get(job, "failure");
        break;
      case 1:
        // A counting job delivered with this dictionary has no "count" entry, so check_count
        // passes over it.
        engine_.set(job, "results", dictionary_with("poked", Value(true)));
        break;
      case 2:
        engine_.set(job, "group_size", Value::vector3i(1 + static_cast<int>(rng() % 4), 1, 1));
        break;
      case 3:
        engine_.set(job, "fallback", Value(static_cast<std::int64_t>(rng() % 5)));  // 4 is out of range
        break;
      case 4:
        engine_.get(job, "id");
        engine_.get(job, "kind");
        engine_.get(job, "process");
        engine_.call(job, "is_submittable");
        break;
      case 5:
        engine_.set(job, "preferred_lane", Value());
        break;
      case 6:
        engine_.get(job, "setup");
        engine_.get(job, "context");
        break;
      default:
        engine_.get(job, "workload");
        // 2 is out of range; 0 and 1 only for the jobs the soak counts leniently.
        if (may_flip_process) engine_.set(job, "process", Value(static_cast<std::int64_t>(rng() % 3)));
        break;
    }
    // The poker's copy goes here, on this thread, possibly as the job's last reference.
  }
}

}  // namespace qj::soak
