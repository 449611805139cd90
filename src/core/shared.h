#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/cache_line.h"
#include "core/key.h"
#include "core/tokens.h"

namespace qj {

// Finished keys taken for one delivery, oldest first.
struct ResultBatch {
  std::vector<Key> keys;
  bool more_remain = false;  // finished keys were left for a later batch
};

// A copy of a queue's lists and counters, for statistics, diagnostics and tests. The admission
// half and the results half are read one after the other, not at one instant.
struct QueueSnapshot {
  std::vector<Key> runnable;
  std::vector<Key> parked;
  std::uint64_t running = 0;
  std::vector<Key> finished;
  bool dispatch_armed = false;
  std::uint64_t progress_waiters = 0;  // threads blocked in wait_idle or wait_quiet
};

// The part of one queue that other threads touch: keys waiting to run, the count of keys being
// run, keys handed back and not yet delivered, and the semaphore that wakes executors. It holds
// keys only and never looks at a job; the queue core makes sure a key is in one place at a time.
// Shared (std::shared_ptr) by the queue core, its Runner and every outstanding Completion (a
// run's own completion borrows the Runner's reference until it is moved away).
// Every method is safe on any thread; the comment on each begins with the threads that call it
// in this library.
class QueueShared {
 public:
  // Asks the main thread for one dispatch of this queue. Called from any thread, possibly from
  // several at once, never with a lock of this state held. It reports its own failures; if it
  // throws, the request counts as not made (see arm_dispatch).
  using RequestDispatch = std::function<void()>;

  explicit QueueShared(RequestDispatch request_dispatch);
  QueueShared(const QueueShared &) = delete;
  QueueShared &operator=(const QueueShared &) = delete;

  // --- admission (main thread: queue core, worker) ---

  // Main thread. Appends the keys in order to the parked list, or else to the back of the
  // runnable list. Wakes nobody: the caller tells its driver. Returns the number appended.
  std::uint64_t accept(std::span<const Key> keys, bool parked);
  // Main thread. Moves every parked key, in order, behind the last runnable one. Wakes nobody.
  // Returns the number moved.
  std::uint64_t admit_parked();
  // Executor threads and the main-thread drain, through the Runner. Takes the oldest runnable
  // key and counts it running; none when the queue is stopping or nothing is runnable.
  std::optional<Key> claim();
  // Main thread (manual runs). Takes the first occurrence of the key from the runnable list,
  // else from the parked list, and counts it running. False, and the key stays, when the queue
  // is stopping or the key is in neither list.
  bool claim_key(Key key);
  // Main thread. Removes the first occurrence of the key from the runnable list, else from the
  // parked list, also while stopping; wakes the waiters for progress when found.
  bool withdraw(Key key);
  // Main thread. The runnable keys front to back, then the parked keys in order.
  std::vector<Key> queued_keys() const;
  // Any thread (statistics). Runnable + parked + running.
  std::uint64_t size() const;
  // Any thread (statistics). The parked keys, counted without copying the list.
  std::uint64_t parked_count() const;
  // Any thread (statistics). The keys being run, lock-free.
  std::uint64_t running_count() const { return running_.load(); }
  // Main thread. Switches to stopping for good: nothing more is claimed and no dispatch is
  // requested, while hand-backs, withdrawals, waits and retire go on working.
  void stop();
  // Any thread. Whether stop() has been called. Lock-free.
  bool exiting() const { return exiting_.load(); }

  // --- hand-back and delivery ---

  // Any thread (a Completion). Queues the key as finished, counts one run fewer (never below
  // 0), wakes the waiters for progress, then requests the dispatch unless one is outstanding
  // or the queue is stopping. The key is finished before anyone can see the count drop.
  void publish(Key key);
  // Any thread. Requests one dispatch unless one is outstanding already or the queue is
  // stopping, so a burst of hand-backs costs one main-thread call.
  void arm_dispatch();
  // Main thread: the queue's dispatch calls this first, unconditionally, before it takes any
  // key, even when it then delivers nothing. It marks the outstanding request as started, so
  // the next hand-back (or the dispatch's own arm_dispatch when keys remain) requests again.
  void begin_dispatch();
  // Main thread. Takes the oldest min(max(max, 1), finished) keys; leaves the arming alone.
  ResultBatch take_results(std::uint64_t max);
  // Any thread (statistics). Keys handed back and not yet taken.
  std::uint64_t pending_result_count() const;

  // --- waiting and shutdown (main thread) ---

  // Main thread. Blocks, without a time limit, until no key is being run. A caller that must do
  // something while it waits (flush an engine service) waits with wait_quiet in slices instead.
  void wait_idle();
  // Main thread. Blocks until no key is being run and, if include_runnable, none is runnable,
  // or until the timeout has passed (0 or less: no wait). Returns whether that holds at the end.
  bool wait_quiet(std::chrono::steady_clock::duration timeout, bool include_runnable);
  // Main thread. Empties the state: returns the runnable, parked and finished keys in that
  // order and sets the running count to 0. Wakes nobody; leaves the arming alone.
  std::vector<Key> retire();

  // Any thread (statistics, diagnostics).
  QueueSnapshot snapshot() const;

  // Any thread: the Runner waits and wakes through it.
  Tokens &tokens() { return tokens_; }
  // Any thread, as a plain atomic: set and cleared by the queue core when it has to put off a
  // shutdown, read by drivers through the Runner.
  std::atomic<bool> &shutdown_pending() { return shutdown_pending_; }

 private:
  struct Admission {
    std::deque<Key> runnable;
    std::vector<Key> parked;
  };
  struct Results {
    std::deque<Key> finished;
    // A dispatch was requested and has not started yet.
    bool dispatch_armed = false;
    // Counts requests made, so a request that failed disarms only itself, never a later one.
    std::uint64_t arm_generation = 0;
  };

  // With results_mutex_ held: arms the dispatch unless it is armed or the queue is stopping.
  // Returns the request's generation when the caller is to make it, else 0.
  std::uint64_t arm_locked();
  // With no lock held: makes the request armed as the given generation.
  void request(std::uint64_t generation);
  // Counts one run fewer, never below 0.
  void lower_running();
  // Wakes the threads in wait_idle and wait_quiet, if there are any.
  void notify_progress();

  // Read by every claim and hand-back, written once.
  alignas(kCacheLine) const RequestDispatch request_dispatch_;
  // Written only under admission_mutex_, so that a claim either completes before the switch or
  // sees it; read without it. Never goes back to false.
  std::atomic<bool> exiting_{false};
  std::atomic<bool> shutdown_pending_{false};

  // Lock rules: admission_mutex_, results_mutex_ and the mutex inside tokens_ are never held
  // together by one thread; an operation that needs two takes them one after the other. No lock
  // is held while request_dispatch_ runs or while anyone is notified.
  //
  // Layout: an executor takes a token, claims and hands back, again and again. The admission
  // lock, the running count (raised inside the claim's critical section) and the token count
  // share one cache line, so that a claim finds them on the line its lock brought over rather
  // than fetching another while it holds the lock; the results lock and the waiter count that a
  // hand-back reads beside it have a line of their own.
  alignas(kCacheLine) mutable std::mutex admission_mutex_;
  // Keys claimed and not handed back: raised under admission_mutex_ (with the claim), lowered
  // without it by a hand-back after the key is finished, set to 0 by retire. A waiter counts
  // itself in progress_waiters_ before it reads running_, and a hand-back lowers running_ before
  // it reads progress_waiters_ (sequentially consistent), so no wake-up is lost.
  std::atomic<std::uint64_t> running_{0};
  Tokens tokens_;        // its count first, on this line
  Admission admission_;  // guarded by admission_mutex_
  // Notified (all) on every hand-back and every successful withdrawal while somebody waits;
  // waited on with admission_mutex_.
  std::condition_variable progress_;

  alignas(kCacheLine) mutable std::mutex results_mutex_;
  std::atomic<std::uint64_t> progress_waiters_{0};  // changed under admission_mutex_
  Results results_;                                 // guarded by results_mutex_
};

}  // namespace qj
