#include "core/shared.h"

#include <algorithm>
#include <utility>

namespace qj {

namespace {

// Removes only the first match: taking 7 from 7, 9, 7 leaves 9, 7.
template <typename Keys>
bool erase_first(Keys &keys, Key key) {
  const auto found = std::find(keys.begin(), keys.end(), key);
  if (found == keys.end()) return false;
  keys.erase(found);
  return true;
}

// Waits longer than this are made in steps, so that adding a timeout to the clock never
// overflows; waking early is harmless because every wait checks again.
constexpr std::chrono::steady_clock::duration kLongestSingleWait = std::chrono::hours(1);

}  // namespace

QueueShared::QueueShared(RequestDispatch request_dispatch) : request_dispatch_(std::move(request_dispatch)) {}

// Appends the keys in order without looking for duplicates. It posts no tokens, so waking
// executors is left to the caller.
std::uint64_t QueueShared::accept(std::span<const Key> keys, bool parked) {
  if (keys.empty()) return 0;
  std::lock_guard lock(admission_mutex_);
  if (parked) {
    admission_.parked.insert(admission_.parked.end(), keys.begin(), keys.end());
  } else {
    admission_.runnable.insert(admission_.runnable.end(), keys.begin(), keys.end());
  }
  return keys.size();
}

// Parked keys go behind the runnable ones in their own order: 1, 2 with 3, 4 parked becomes 1, 2,
// 3, 4, and the result is 2.
std::uint64_t QueueShared::admit_parked() {
  std::lock_guard lock(admission_mutex_);
  const std::uint64_t moved = admission_.parked.size();
  admission_.runnable.insert(admission_.runnable.end(), admission_.parked.begin(), admission_.parked.end());
  admission_.parked.clear();
  return moved;
}

std::optional<Key> QueueShared::claim() {
  std::lock_guard lock(admission_mutex_);
  if (exiting_.load() || admission_.runnable.empty()) return std::nullopt;
  const Key key = admission_.runnable.front();
  admission_.runnable.pop_front();
  // Counted under the lock that removed the key, so a waiter holding it cannot find the key
  // neither queued nor running.
  running_.fetch_add(1);
  return key;
}

// Claims one particular key, even a parked one. False means that it was not waiting or that the
// queue is stopping.
bool QueueShared::claim_key(Key key) {
  std::lock_guard lock(admission_mutex_);
  if (exiting_.load()) return false;
  if (!erase_first(admission_.runnable, key) && !erase_first(admission_.parked, key)) return false;
  running_.fetch_add(1);
  return true;
}

bool QueueShared::withdraw(Key key) {
  bool found = false;
  {
    std::lock_guard lock(admission_mutex_);
    found = erase_first(admission_.runnable, key) || erase_first(admission_.parked, key);
  }
  // Called after the lock is released, because it takes the same mutex. Removing the last runnable
  // key can be what wait_quiet is waiting for.
  if (found) notify_progress();
  return found;
}

std::vector<Key> QueueShared::queued_keys() const {
  std::lock_guard lock(admission_mutex_);
  std::vector<Key> keys(admission_.runnable.begin(), admission_.runnable.end());
  keys.insert(keys.end(), admission_.parked.begin(), admission_.parked.end());
  return keys;
}

// Finished keys are not counted: two runnable, one parked and three running give 6.
std::uint64_t QueueShared::size() const {
  std::lock_guard lock(admission_mutex_);
  return admission_.runnable.size() + admission_.parked.size() + running_.load();
}

std::uint64_t QueueShared::parked_count() const {
  std::lock_guard lock(admission_mutex_);
  return admission_.parked.size();
}

// Takes the lock that claims hold, so once this returns no further claim succeeds. Queued keys
// stay where they are.
void QueueShared::stop() {
  std::lock_guard lock(admission_mutex_);
  exiting_.exchange(true);
}

void QueueShared::publish(Key key) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(results_mutex_);
    results_.finished.push_back(key);
    // Done under the same lock as the push, so either a dispatch already due will find the key or
    // this call arms a new one.
    generation = arm_locked();
  }
  // Lowered only now, so that a thread that sees the queue quiet also finds the key finished.
  lower_running();
  notify_progress();
  if (generation != 0) request(generation);
}

void QueueShared::arm_dispatch() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(results_mutex_);
    generation = arm_locked();
  }
  if (generation != 0) request(generation);
}

// The caller must hold results_mutex_ and, after releasing it, pass a nonzero result to request.
std::uint64_t QueueShared::arm_locked() {
  if (results_.dispatch_armed || exiting_.load() || !request_dispatch_) return 0;
  results_.dispatch_armed = true;
  // Never 0, which means "no request": 2^64 requests are not made in the life of a queue.
  return ++results_.arm_generation;
}

void QueueShared::request(std::uint64_t generation) {
  try {
    request_dispatch_();
  } catch (...) {
    // No dispatch is coming, so the flag must not stay set: that would silence every later
    // request. Hand-backs that arrived meanwhile wait for the next one to arm again.
    std::lock_guard lock(results_mutex_);
    // If request 5 fails after a dispatch began and another hand-back armed 6, the flag belongs to
    // 6 and stays set.
    if (results_.dispatch_armed && results_.arm_generation == generation) results_.dispatch_armed = false;
  }
}

// A plain subtraction could wrap below 0. If retire zeroes the count between load and exchange,
// the exchange fails, reloads 0 and the loop ends.
void QueueShared::lower_running() {
  // A key claimed before a retire comes back to a count that is already 0.
  std::uint64_t running = running_.load();
  while (running != 0 && !running_.compare_exchange_weak(running, running - 1)) {
  }
}

void QueueShared::notify_progress() {
  // Waiters count themselves before testing their condition, and callers change the state before
  // reading this count, so one side always notices the other.
  if (progress_waiters_.load() == 0) return;
  // Taking the lock once orders this wake-up after a waiter that counted itself has gone to
  // sleep.
  { std::lock_guard lock(admission_mutex_); }
  progress_.notify_all();
}

// Must come before take_results. If the flag were cleared afterwards, a key published in between
// would find it still set and request no dispatch.
void QueueShared::begin_dispatch() {
  std::lock_guard lock(results_mutex_);
  results_.dispatch_armed = false;
}

ResultBatch QueueShared::take_results(std::uint64_t max) {
  ResultBatch batch;
  std::lock_guard lock(results_mutex_);
  auto &finished = results_.finished;
  // At least one key is taken if there is one: with three finished, a max of 0 takes 1 and a max
  // of 5 takes 3.
  const std::uint64_t count = std::min<std::uint64_t>(std::max<std::uint64_t>(max, 1), finished.size());
  const auto end = finished.begin() + static_cast<std::ptrdiff_t>(count);
  batch.keys.assign(finished.begin(), end);
  finished.erase(finished.begin(), end);
  batch.more_remain = !finished.empty();
  return batch;
}

std::uint64_t QueueShared::pending_result_count() const {
  std::lock_guard lock(results_mutex_);
  return results_.finished.size();
}

// Has no timeout, so a run that calls this before handing back its own key would wait for itself.
void QueueShared::wait_idle() {
  std::unique_lock lock(admission_mutex_);
  progress_waiters_.fetch_add(1);
  while (running_.load() != 0) progress_.wait(lock);
  progress_waiters_.fetch_sub(1);
}

// Parked keys never count against quiet. A timeout of zero checks without sleeping.
bool QueueShared::wait_quiet(std::chrono::steady_clock::duration timeout, bool include_runnable) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(admission_mutex_);
  const auto quiet = [&] {
    return running_.load() == 0 && (!include_runnable || admission_.runnable.empty());
  };
  progress_waiters_.fetch_add(1);
  while (!quiet()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= timeout) break;
    progress_.wait_for(lock, std::min(timeout - elapsed, kLongestSingleWait));
  }
  progress_waiters_.fetch_sub(1);
  // Tested again under the lock, so a queue that became quiet just as time ran out still returns
  // true.
  return quiet();
}

// Returns the runnable, parked and finished keys in that order. Keys still running are not
// included; a later publish adds them to the emptied finished list.
std::vector<Key> QueueShared::retire() {
  std::vector<Key> keys;
  {
    std::lock_guard lock(admission_mutex_);
    keys.assign(admission_.runnable.begin(), admission_.runnable.end());
    keys.insert(keys.end(), admission_.parked.begin(), admission_.parked.end());
    admission_.runnable.clear();
    admission_.parked.clear();
    running_.store(0);
  }
  {
    std::lock_guard lock(results_mutex_);
    keys.insert(keys.end(), results_.finished.begin(), results_.finished.end());
    results_.finished.clear();
  }
  return keys;
}

// The two halves are read under separate locks, so a key handed back in between can be counted as
// running and also appear as finished.
QueueSnapshot QueueShared::snapshot() const {
  QueueSnapshot snapshot;
  {
    std::lock_guard lock(admission_mutex_);
    snapshot.runnable.assign(admission_.runnable.begin(), admission_.runnable.end());
    snapshot.parked = admission_.parked;
    snapshot.running = running_.load();
    snapshot.progress_waiters = progress_waiters_.load();
  }
  {
    std::lock_guard lock(results_mutex_);
    snapshot.finished.assign(results_.finished.begin(), results_.finished.end());
    snapshot.dispatch_armed = results_.dispatch_armed;
  }
  return snapshot;
}

}  // namespace qj
