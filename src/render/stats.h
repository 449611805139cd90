// JobLaneStats: a snapshot of render-lane diagnostics. Lanes and contexts make one on request;
// scripts may make their own, change the fields and merge them. Plain data: it holds no
// reference to a lane or a context.
#pragma once

#include <cstdint>

#include "gdx/class.h"
#include "gdx/object.h"
#include "render/handle.h"

namespace qj {

// Any thread: getters share the object, setters take it exclusively; merge binds the other
// snapshot and then this one, each briefly, never both at once.
class JobLaneStats : public gdx::Extension {
 public:
  struct Fields {
    std::int64_t lanes = 0;
    std::int64_t pending = 0;
    std::int64_t busy_usec = 0;
    std::int64_t sync_wait_peak_usec = 0;
    std::int64_t owned_rids = 0;
    std::int64_t cached_pipelines = 0;
    std::int64_t errors = 0;

    // One lane's counters: lanes + 1, sums, and the larger wait peak; errors untouched.
    void accumulate(const LaneCounters &counters);
    // Field by field (wrapping), keeping the larger wait peak.
    void add(const Fields &other);
  };

  // A new snapshot holding the fields. Any thread.
  static gdx::Ref<JobLaneStats> make(const Fields &fields);
  // A snapshot of one lane.
  static gdx::Ref<JobLaneStats> from_lane(const LaneCounters &counters);

  std::int64_t get_lanes() const { return fields_.lanes; }
  void set_lanes(std::int64_t v) { fields_.lanes = v; }
  std::int64_t get_pending() const { return fields_.pending; }
  void set_pending(std::int64_t v) { fields_.pending = v; }
  std::int64_t get_busy_usec() const { return fields_.busy_usec; }
  void set_busy_usec(std::int64_t v) { fields_.busy_usec = v; }
  std::int64_t get_sync_wait_peak_usec() const { return fields_.sync_wait_peak_usec; }
  void set_sync_wait_peak_usec(std::int64_t v) { fields_.sync_wait_peak_usec = v; }
  std::int64_t get_owned_rids() const { return fields_.owned_rids; }
  void set_owned_rids(std::int64_t v) { fields_.owned_rids = v; }
  std::int64_t get_cached_pipelines() const { return fields_.cached_pipelines; }
  void set_cached_pipelines(std::int64_t v) { fields_.cached_pipelines = v; }
  std::int64_t get_errors() const { return fields_.errors; }
  void set_errors(std::int64_t v) { fields_.errors = v; }

  // Registered unbound: copies the other snapshot under its own short shared bind, then adds
  // under this one's exclusive bind, so two threads merging each other cannot deadlock.
  void merge(gdx::NotNull<gdx::Ref<JobLaneStats>> other);

  const Fields &fields() const { return fields_; }

 private:
  Fields fields_;  // guarded by the object's bind
};

}  // namespace qj
