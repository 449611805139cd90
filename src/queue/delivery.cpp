// The deferred dispatch: finalization of finished jobs, delivery totals, id-grouped batches for
// a worker's route and the batched signal, re-parking of continuous jobs; and flush.
#include "queue/delivery.h"

#include <atomic>
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/flag_scope.h"
#include "core/main_thread_check.h"
#include "gdx/callable.h"
#include "gdx/format.h"
#include "gdx/print.h"
#include "queue/class.h"
#include "render/source.h"
#include "trace/sink.h"

namespace qj {

// The delivered jobs of one dispatch grouped by id, groups in order of first appearance. A hash
// map by id keeps grouping linear; consecutive jobs of one id skip even the lookup.
class DispatchGroups {
 public:
  struct Group {
    gdx::StringName id;
    std::string text;                    // the id's text, compared without the engine
    std::vector<gdx::Ref<Job>> members;  // in order; the signal's array is made once from them
  };

  void add(gdx::Ref<Job> job) {
    if (last_ >= groups_.size() || !job->id_text_is(groups_[last_].text)) {
      auto [id, text] = job->id_with_text();
      auto [it, inserted] = index_.try_emplace(text, groups_.size());
      if (inserted) groups_.push_back(Group{std::move(id), std::move(text), {}});
      last_ = it->second;
    }
    groups_[last_].members.push_back(std::move(job));
  }
  std::vector<Group> &all() { return groups_; }

 private:
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t last_ = 0;  // the group the previous job went to
};

namespace {

// Milliseconds; relaxed, as a flush reads it once and nothing else hangs on it.
std::atomic<std::int64_t> flush_patience_ms{FlushPatience::kDefault.count()};

std::int64_t usec_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return secs.count() * 1'000'000 + nanos.count() / 1'000;
}

// The group's jobs still COMPLETED (a handler may have submitted one again or finalized it
// otherwise), order kept, as one typed array: sized once and filled in place, every element a
// Job already, instead of an append by name per job.
gdx::TypedArray<gdx::Ref<Job>> still_delivered(DispatchGroups::Group &group) {
  std::int64_t kept = 0;
  for (const gdx::Ref<Job> &job : group.members) kept += job->status() == JobStatus::COMPLETED ? 1 : 0;
  gdx::TypedArray<gdx::Ref<Job>> jobs;
  if (kept == 0) return jobs;
  jobs.resize(kept);
  std::int64_t at = 0;
  for (const gdx::Ref<Job> &job : group.members)
    if (at < kept && job->status() == JobStatus::COMPLETED) jobs[at++] = job.variant();
  return jobs;
}

bool signal_connected(const gdx::Ref<JobQueue> &queue) {
  return !queue.is_null() && queue.object().signal_connections(GDX_NAME("batched")).size() > 0;
}

}  // namespace

gdx::TypedArray<gdx::Ref<Job>> still_completed(const gdx::Array &batch) {
  const auto completed = [&batch](std::int64_t i) {
    const gdx::Ref<Job> job = gdx::Ref<Job>::from_variant(batch[i]);
    return !job.is_null() && job->status() == JobStatus::COMPLETED;
  };
  const std::int64_t size = batch.size();
  std::int64_t first_gone = 0;
  while (first_gone < size && completed(first_gone)) ++first_gone;
  if (first_gone == size) return gdx::TypedArray<gdx::Ref<Job>>(batch);
  gdx::TypedArray<gdx::Ref<Job>> kept;
  for (std::int64_t i = 0; i < first_gone; ++i) kept.push_back(batch[i]);
  for (std::int64_t i = first_gone + 1; i < size; ++i)
    if (completed(i)) kept.push_back(batch[i]);
  return kept;
}

void Delivering::start(std::vector<gdx::Ref<Job>> jobs) {
  std::vector<gdx::Ref<Job>> former = std::exchange(jobs_, std::move(jobs));
  next_ = 0;
}

std::vector<gdx::Ref<Job>> Delivering::take_rest() {
  std::vector<gdx::Ref<Job>> all = std::exchange(jobs_, {});
  const std::size_t from = std::min(next_, all.size());
  next_ = 0;
  return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(from)),
          std::make_move_iterator(all.end())};
}

gdx::Ref<Job> Delivering::advance() {
  if (next_ >= jobs_.size()) return {};
  return jobs_[next_++];
}

std::chrono::milliseconds FlushPatience::get() {
  return std::chrono::milliseconds(flush_patience_ms.load(std::memory_order_relaxed));
}

void FlushPatience::set(std::chrono::milliseconds patience) {
  flush_patience_ms.store(patience.count(), std::memory_order_relaxed);
}

std::string flush_timeout_warning(std::string_view queue_id, std::chrono::milliseconds patience) {
  const std::int64_t ms = patience.count();
  std::string seconds = std::to_string(ms / 1000);
  if (const std::int64_t rest = ms % 1000; rest != 0) {
    std::string decimals = std::to_string(1000 + rest).substr(1);
    while (decimals.back() == '0') decimals.pop_back();
    seconds += "." + decimals;
  }
  return gdx::format(
      "JobQueue: '{}' still had running jobs after {} seconds. Flushed those that had finished.", queue_id,
      seconds);
}

void DispatchCall::schedule(std::uint64_t queue_id) {
  if (queue_id == 0) return;
  const gdx::Callable call = gdx::Callable::custom(kCallName, [queue_id](gdx::Args) {
    run(queue_id);
    return gdx::Variant();
  });
  call.call_deferred();
}

void DispatchCall::run(std::uint64_t queue_id) {
  auto [queue, core] = JobQueue::find(queue_id);
  if (!core) return;
  core->shared()->begin_dispatch();
  core->dispatch(queue);
}

void QueueCore::dispatch(const gdx::Ref<JobQueue> &queue) {
  const auto start = std::chrono::steady_clock::now();
  // Shares of our own: a handler may release the queue, or re-register it and replace the
  // route and the totals, while this dispatch still uses them.
  const std::shared_ptr<QueueCore> self = shared_from_this();
  const gdx::Ref<JobDeliveryStats> totals = stats();
  deliver(queue, totals);
  DeliveryTotals::add_dispatch_usec(totals, usec_since(start));
}

// Step by step; each step after the first returns at once when the queue is stopping, and the
// last discards whatever a stop left in the delivery, so that every job taken ends once.
void QueueCore::deliver(const gdx::Ref<JobQueue> &queue, const gdx::Ref<JobDeliveryStats> &totals) {
  if (shared_->exiting() || in_delivery_) return;
  const FlagScope in_delivery(in_delivery_);
  take_batch();
  const std::shared_ptr<const BatchRoute> route = route_;
  DispatchGroups groups = finalize_batch(totals, wants_batches(queue, route));
  emit_batches(queue, route, groups);
  repark(queue);
  discard_undelivered(totals);
}

void QueueCore::take_batch() {
  const ResultBatch batch = shared_->take_results(batch_size_);
  if (batch.more_remain) shared_->arm_dispatch();
  delivery_.start(take_owned(batch.keys));
}

bool QueueCore::wants_batches(const gdx::Ref<JobQueue> &queue,
                              const std::shared_ptr<const BatchRoute> &route) const {
  return signal_connected(queue) || (route && route->wants_batches && route->wants_batches());
}

// Past the job in hand before it is finalized: a shutdown in its handlers takes only the rest.
// The job in hand when the queue stops counts, but is not grouped.
DispatchGroups QueueCore::finalize_batch(const gdx::Ref<JobDeliveryStats> &totals, bool wanted) {
  DispatchGroups groups;
  while (gdx::Ref<Job> job = delivery_.advance()) {
    job->set_status(JobStatus::DISPATCHED);
    job->finalize(Job::should_deliver(job), job);
    const bool completed = job->status() == JobStatus::COMPLETED;
    if (completed) {
      DeliveryTotals::add_delivered(totals, 1);
    } else {
      DeliveryTotals::add_discarded(totals, 1);
    }
    if (shared_->exiting()) break;
    if (wanted && completed) groups.add(std::move(job));
  }
  return groups;
}

void QueueCore::emit_batches(const gdx::Ref<JobQueue> &queue, const std::shared_ptr<const BatchRoute> &route,
                             DispatchGroups &groups) {
  for (DispatchGroups::Group &group : groups.all()) {
    if (shared_->exiting()) return;
    const gdx::TypedArray<gdx::Ref<Job>> jobs = still_delivered(group);
    if (jobs.empty()) continue;
    const std::int64_t span = Trace::begin(queue.object(), "batch", JobTraceKind::WORK,
                                           static_cast<std::int64_t>(queue.id().value));
    gdx::TypedArray<gdx::Ref<Job>> remaining = jobs;
    if (route && route->consume) {
      route->consume(group.id, jobs);
      // The consumer (or the worker's batched handlers) may have submitted a job again.
      remaining = still_completed(jobs);
    }
    if (!shared_->exiting() && !queue.is_null() && !remaining.empty())
      queue.object().emit_signal(GDX_NAME("batched"), group.id, remaining);
    Trace::end(span);
  }
}

void QueueCore::repark(const gdx::Ref<JobQueue> &queue) {
  // By index, copying only the jobs parked again: the list itself is not copied, and what
  // accept() may do to it cannot leave this loop holding a released entry.
  for (std::size_t i = 0; i < delivery_.size(); ++i) {
    if (shared_->exiting()) return;
    const gdx::Ref<Job> &job = delivery_.at(i);
    if (job->status() == JobStatus::COMPLETED && job->process() == JobProcess::CONTINUOUS)
      accept(queue, {job}, true);
  }
}

// A stop that came from elsewhere than a shutdown in a handler (which takes the rest itself)
// leaves jobs here that were taken from the queue but never finalized: they are discarded now,
// so that each ends once.
void QueueCore::discard_undelivered(const gdx::Ref<JobDeliveryStats> &totals) {
  std::vector<gdx::Ref<Job>> rest = delivery_.take_rest();
  if (!rest.empty()) DeliveryTotals::add_discarded(totals, static_cast<std::int64_t>(rest.size()));
  for (gdx::Ref<Job> &job : rest) {
    job->finalize(false, job);
    job.reset();
  }
}

std::int64_t QueueCore::flush(const gdx::Ref<JobQueue> &queue) {
  QJ_MAIN_THREAD_ONLY_V(0, main_thread_error("be flushed"));
  if (flushing_ || in_delivery_ || runner_->main_depth() != 0 || shared_->exiting()) return 0;
  const std::shared_ptr<QueueCore> self = shared_from_this();
  flushing_ = true;
  const gdx::Ref<JobDeliveryStats> totals = stats();
  const std::int64_t before = DeliveryTotals::finalized(totals);
  MainThreadDrain drain;
  {
    DriverUse use(*this);
    drain = driver_->main_thread_drain();
  }
  if (drain) drain();
  const bool claims = driver_->claims_jobs();
  // In slices with the rendering server flushed between them: a lane job may wait for that flush.
  const std::chrono::milliseconds patience = FlushPatience::get();
  const bool quiet = ServerFlush::wait_in_slices(
      [&](std::chrono::steady_clock::duration slice) { return shared_->wait_quiet(slice, claims); },
      patience);
  if (!quiet) GDX_WARNING(flush_timeout_warning(id_, patience));
  const std::uint64_t count = shared_->pending_result_count();
  for (std::uint64_t i = 0, n = (count + batch_size_ - 1) / batch_size_; i < n; ++i) {
    dispatch(queue);
  }
  flushing_ = false;
  const std::int64_t grown = DeliveryTotals::finalized(totals) - before;
  return grown > 0 ? grown : 0;
}

}  // namespace qj
