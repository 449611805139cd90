// The worker's statistics and the sixteen Performance monitors the "Jobs" singleton publishes.
#include "worker/monitors.h"

#include <algorithm>
#include <utility>

#include "gdx/format.h"
#include "gdx/print.h"
#include "render/context.h"
#include "render/shared.h"
#include "worker/class.h"

namespace qj {

namespace {

// Pairs a monitor's id with the name of the worker method that supplies its value.
struct MonitorRow {
  const char *id;
  const char *method;
};

// These thirteen rows need no arguments; publish() adds three more, one per priority. The methods
// are reached by name through a Callable, so renaming one on the worker means changing its row
// too.
constexpr MonitorRow kRows[] = {
    {"Jobs/Queued", "get_stat_queued"},
    {"Jobs/Parked", "get_stat_parked"},
    {"Jobs/Running", "get_stat_running"},
    {"Jobs/Results", "get_stat_results"},
    {"Jobs/Lane tasks", "get_stat_lane_tasks"},
    {"Jobs/Delivered per second", "get_stat_delivered_per_second"},
    {"Jobs/Discarded per second", "get_stat_discarded_per_second"},
    {"Jobs/Dispatch peak (ms)", "get_stat_dispatch_peak_ms"},
    {"Jobs/GPU busy (%)", "get_stat_gpu_busy_percent"},
    {"Jobs/GPU wait peak (ms)", "get_stat_gpu_wait_peak_ms"},
    {"Jobs/GPU errors per second", "get_stat_gpu_errors_per_second"},
    {"Jobs/GPU resources", "get_stat_gpu_resources"},
    {"Jobs/GPU pipelines", "get_stat_gpu_pipelines"},
};

// Negative input becomes 0, because a direct cast would turn -1 into a huge total.
std::uint64_t non_negative(std::int64_t v) {
  return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

}  // namespace

Monitors::Monitors(std::uint64_t now_usec) {
  for (RateSample &sample : samples_) sample.last_usec = now_usec;
}

std::uint64_t Monitors::now_usec() {
  const gdx::Object time = gdx::singleton_if_present(GDX_NAME("Time"));
  // Without the Time singleton the clock reads 0, and rate() then answers 0.0 because no time has
  // passed.
  if (time.is_null()) return 0;
  return non_negative(time.call(GDX_NAME("get_ticks_usec")).to_int());
}

double Monitors::rate(Rate which, std::int64_t total, std::uint64_t now) {
  const std::uint64_t v = non_negative(total);
  RateSample previous;
  {
    // Reading the old sample and storing the new one is a single step under the lock, so two
    // threads cannot both measure from the same starting point.
    std::lock_guard lock(mutex_);
    previous = std::exchange(samples_[static_cast<std::size_t>(which)], RateSample{v, now});
  }
  // This keeps the unsigned subtraction below from wrapping and the division from having a zero
  // divisor.
  if (now <= previous.last_usec) return 0.0;
  // A total that shrank counts as no growth. For example, going from 100 to 150 within 500,000
  // microseconds grows by 50 and gives 50 * 1,000,000 / 500,000 = 100 per second.
  const std::uint64_t grown = v > previous.last_total ? v - previous.last_total : 0;
  return static_cast<double>(grown) * 1'000'000.0 / static_cast<double>(now - previous.last_usec);
}

void Monitors::sample_dispatch(std::int64_t dispatch_usec) {
  const std::uint64_t total = non_negative(dispatch_usec);
  // The exchange stores the new total and returns the previous one. With totals of 1,000 and then
  // 4,500 the second frame's growth is 3,500 microseconds, which reads as a peak of 3.5 ms if no
  // frame exceeds it.
  const std::uint64_t last = dispatch_last_.exchange(total);
  const std::uint64_t growth = total > last ? total - last : 0;
  std::uint64_t peak = dispatch_peak_.load();
  // A failed exchange reloads peak with the current value, so the loop ends once this growth is
  // stored or a peak at least as large is already there.
  while (growth > peak && !dispatch_peak_.compare_exchange_weak(peak, growth)) {
  }
}

double Monitors::take_dispatch_peak_ms() {
  return static_cast<double>(dispatch_peak_.exchange(0)) / 1000.0;
}

gdx::Ref<JobLaneStats> Monitors::gpu(bool take_peak) {
  const gdx::Ref<JobRenderContext> context = SharedContext::peek();
  // The statistics methods below use the result without a null test, so an object built from empty
  // figures stands in when there is no context.
  if (context.is_null()) return JobLaneStats::make({});
  return context->read_stats(take_peak);
}

void Monitors::add(const gdx::Object &worker, const gdx::StringName &id, const gdx::StringName &method,
                   const gdx::Array &arguments) {
  const gdx::Object performance = gdx::singleton_if_present(GDX_NAME("Performance"));
  if (performance.is_null()) return;
  // An id that is already present is left alone and not recorded in ids_, so a later withdrawal
  // does not remove another owner's monitor.
  if (performance.call(GDX_NAME("has_custom_monitor"), id).to_bool()) {
    GDX_WARNING(gdx::format("Jobs: Monitor '{}' is already registered by another owner.", id));
    return;
  }
  performance.call(GDX_NAME("add_custom_monitor"), id, gdx::Callable(worker, method), arguments,
                   std::int64_t{0});
  // The lock is taken only after the engine calls, and the id is recorded only once the monitor
  // was handed to the engine.
  std::lock_guard lock(mutex_);
  ids_.push_back(id);
}

void Monitors::publish(const gdx::Object &worker) {
  for (const MonitorRow &row : kRows) add(worker, row.id, row.method, gdx::Array());
  for (const JobPriority priority : {JobPriority::LOW, JobPriority::NORMAL, JobPriority::HIGH}) {
    gdx::Array arguments;
    // The priority travels as the monitor's argument, which lets one method serve all three
    // per-priority monitors.
    arguments.push_back(gdx::Variant(static_cast<std::int64_t>(priority)));
    add(worker, gdx::format("{} {}", "Jobs/Queued", priority_name(priority)), "get_stat_queued_at",
        arguments);
  }
}

std::vector<gdx::StringName> Monitors::take_ids() {
  std::lock_guard lock(mutex_);
  // The list is left empty, so a second call returns nothing and each recorded id goes to one
  // caller for removal.
  return std::exchange(ids_, {});
}

void Monitors::remove(const std::vector<gdx::StringName> &ids) {
  if (ids.empty()) return;
  const gdx::Object performance = gdx::singleton_if_present(GDX_NAME("Performance"));
  if (performance.is_null()) return;
  for (const gdx::StringName &id : ids) performance.call(GDX_NAME("remove_custom_monitor"), id);
}

void Monitors::withdraw() {
  // take_ids() has released the mutex by the time remove() calls the engine.
  remove(take_ids());
}

// --- the statistics methods -------------------------------------------------------------------

namespace {

// Adds up one figure over a copied list of the queues and gives 0 when there are none. Queues are
// read one after another, so the sum is not a snapshot of a single moment.
template <class Count>
std::int64_t sum_over(const WorkerCore &core, Count count) {
  std::int64_t total = 0;
  for (const gdx::Ref<JobQueue> &queue : core.queues())
    total += static_cast<std::int64_t>(count(*queue->core()->shared()));
  return total;
}

}  // namespace

std::int64_t JobWorker::get_stat_queued() const {
  return sum_over(*core_, [](const QueueShared &s) { return s.size(); });
}

std::int64_t JobWorker::get_stat_queued_at(std::int64_t priority) const {
  // The range is checked before the cast to the enum; a priority without a queue also counts as 0.
  if (priority < 0 || priority > 2) return 0;
  const gdx::Ref<JobQueue> queue = core_->queue_at(static_cast<JobPriority>(priority));
  return queue.is_null() ? 0 : static_cast<std::int64_t>(queue->core()->shared()->size());
}

std::int64_t JobWorker::get_stat_parked() const {
  return sum_over(*core_, [](const QueueShared &s) { return s.parked_count(); });
}

std::int64_t JobWorker::get_stat_running() const {
  return sum_over(*core_, [](const QueueShared &s) { return s.running_count(); });
}

std::int64_t JobWorker::get_stat_results() const {
  return sum_over(*core_, [](const QueueShared &s) { return s.pending_result_count(); });
}

std::int64_t JobWorker::get_stat_lane_tasks() const {
  return Monitors::gpu(false)->get_pending();
}

double JobWorker::get_stat_delivered_per_second() const {
  const std::int64_t total = read_totals(core_->stats()).delivered;
  // Each read moves the sampler's starting point, so a second reader of this rate shortens the
  // interval the first one measures. The other rate methods behave the same way.
  return monitors_.rate(Monitors::Rate::Delivered, total, Monitors::now_usec());
}

double JobWorker::get_stat_discarded_per_second() const {
  const std::int64_t total = read_totals(core_->stats()).discarded;
  return monitors_.rate(Monitors::Rate::Discarded, total, Monitors::now_usec());
}

double JobWorker::get_stat_dispatch_peak_ms() const {
  // Reading clears the peak, so the value covers the frames since the previous read.
  return monitors_.take_dispatch_peak_ms();
}

double JobWorker::get_stat_gpu_busy_percent() const {
  const gdx::Ref<JobLaneStats> snapshot = Monitors::gpu(false);
  // The rate is taken before the lane check, so the sampler moves forward even when there are no
  // lanes and the result is 0.
  const double busy =
      monitors_.rate(Monitors::Rate::GpuBusy, snapshot->get_busy_usec(), Monitors::now_usec());
  const std::int64_t lanes = snapshot->get_lanes();
  if (lanes <= 0) return 0.0;
  // busy is in microseconds per second, and one fully busy lane makes 1,000,000, or 100 percent
  // after dividing by 10,000. Two lanes with 500,000 between them give 500,000 / 20,000 = 25
  // percent. The cap holds back readings above 100.
  return std::min(busy / (static_cast<double>(lanes) * 10'000.0), 100.0);
}

double JobWorker::get_stat_gpu_wait_peak_ms() const {
  // This is the one reader here that passes true for take_peak; the other GPU figures pass false.
  return static_cast<double>(Monitors::gpu(true)->get_sync_wait_peak_usec()) / 1000.0;
}

double JobWorker::get_stat_gpu_errors_per_second() const {
  return monitors_.rate(Monitors::Rate::GpuErrors, Monitors::gpu(false)->get_errors(), Monitors::now_usec());
}

std::int64_t JobWorker::get_stat_gpu_resources() const {
  return Monitors::gpu(false)->get_owned_rids();
}

std::int64_t JobWorker::get_stat_gpu_pipelines() const {
  return Monitors::gpu(false)->get_cached_pipelines();
}

}  // namespace qj
