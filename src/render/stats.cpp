/*
 * Turns lane counters into a snapshot scripts can read, and adds snapshots together. A lane's
 * unsigned counters enter through accumulate, whole snapshots through add; both sum the counts and
 * keep the larger wait peak. To merge, the other object's fields are copied under one bind and
 * added under a second. The macro near the end registers a field's accessors as a property.
 */
#include "render/stats.h"

#include "gdx/print.h"

namespace qj {

namespace {

// Additions wrap as 64-bit unsigned arithmetic: a script may set any value.
std::int64_t wrapping_add(std::int64_t a, std::uint64_t b) {
  // Signed overflow is undefined in C++, so the sum is made unsigned: the largest int64 plus 1
  // becomes the smallest, and -1 plus 2 gives 1.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + b);
}

}  // namespace

// Two lanes with 2 and 3 pending and peaks of 400 and 900 give lanes 2, pending 5 and peak 900.
void JobLaneStats::Fields::accumulate(const LaneCounters &c) {
  lanes = wrapping_add(lanes, 1);
  pending = wrapping_add(pending, c.pending);
  busy_usec = wrapping_add(busy_usec, c.busy_usec);
  const auto peak = static_cast<std::int64_t>(c.sync_wait_peak_usec);
  if (peak > sync_wait_peak_usec) sync_wait_peak_usec = peak;
  owned_rids = wrapping_add(owned_rids, c.owned_rids);
  cached_pipelines = wrapping_add(cached_pipelines, c.cached_pipelines);
}

void JobLaneStats::Fields::add(const Fields &o) {
  // Casting a negative value to unsigned keeps the sum right modulo 2^64: 5 plus -1 gives 4.
  lanes = wrapping_add(lanes, static_cast<std::uint64_t>(o.lanes));
  pending = wrapping_add(pending, static_cast<std::uint64_t>(o.pending));
  busy_usec = wrapping_add(busy_usec, static_cast<std::uint64_t>(o.busy_usec));
  if (o.sync_wait_peak_usec > sync_wait_peak_usec) sync_wait_peak_usec = o.sync_wait_peak_usec;
  owned_rids = wrapping_add(owned_rids, static_cast<std::uint64_t>(o.owned_rids));
  cached_pipelines = wrapping_add(cached_pipelines, static_cast<std::uint64_t>(o.cached_pipelines));
  errors = wrapping_add(errors, static_cast<std::uint64_t>(o.errors));
}

gdx::Ref<JobLaneStats> JobLaneStats::make(const Fields &fields) {
  gdx::Ref<JobLaneStats> stats = gdx::make_ref<JobLaneStats>();
  // Nobody else can reach the new object yet.
  if (!stats.is_null()) stats->fields_ = fields;
  return stats;
}

gdx::Ref<JobLaneStats> JobLaneStats::from_lane(const LaneCounters &counters) {
  Fields fields;
  fields.accumulate(counters);
  return make(fields);
}

void JobLaneStats::merge(gdx::NotNull<gdx::Ref<JobLaneStats>> other) {
  // Without this check, adding the object's own copy would double its counts.
  if (other.get().id() == id()) {
    GDX_ERROR("JobLaneStats: A snapshot cannot be merged with itself.");
    return;
  }
  Fields theirs;
  {
    // The inner scope ends this bind before the exclusive one is asked for; if it fails, this
    // snapshot stays unchanged.
    const gdx::SharedBind<JobLaneStats> bind =
        gdx::find<JobLaneStats>(other.get().id()).share("JobLaneStats.merge");
    if (!bind) return;
    theirs = bind->fields_;
  }
  const gdx::ExclusiveBind<JobLaneStats> bind = gdx::find<JobLaneStats>(id()).exclusive("JobLaneStats.merge");
  if (!bind) return;
  bind->fields_.add(theirs);
}

// For lanes this yields get_lanes, set_lanes and the property "lanes". It expands to a piece of
// the call chain below, so it has no semicolon and must stand inside that expression.
#define QJ_STATS_FIELD(name, text)                                \
  .method<&JobLaneStats::get_##name>("get_" #name)                \
      .method<&JobLaneStats::set_##name>("set_" #name, {"value"}) \
      .property(#name, "get_" #name, "set_" #name)                \
      .usage(QGD_USAGE_NONE)                                      \
      .doc_default(0)                                             \
      .doc(text)

GDX_CLASS(JobLaneStats, "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("A snapshot of render-lane diagnostics. A [JobRenderContext] merges one per lane.",
         "A snapshot is a copy: it never changes by itself after it was made. Scripts may make their own, "
         "change the fields and merge snapshots.")
    // clang-format off
    QJ_STATS_FIELD(lanes, "Lanes this snapshot covers.")
    QJ_STATS_FIELD(pending, "Tasks queued or running on those lanes.")
    QJ_STATS_FIELD(busy_usec, "Microseconds spent running tasks, including the time so far of tasks running now.")
    QJ_STATS_FIELD(sync_wait_peak_usec, "The longest single wait for a device, in microseconds, since the peak was last taken.")
    QJ_STATS_FIELD(owned_rids, "Device resources registered with [method JobRenderLane.track_rids] and not yet freed.")
    QJ_STATS_FIELD(cached_pipelines, "Compute shaders cached with their pipelines.")
    QJ_STATS_FIELD(errors, "Render jobs whose results reported an error. Counted by [JobRenderContext].")
    // clang-format on
    .method<&JobLaneStats::merge>("merge", {"other"})
    .unbound()
    .doc("Adds [param other] to this snapshot, keeping the larger wait peak.");

#undef QJ_STATS_FIELD

}  // namespace qj
