/*
 * Runs callables as numbered tasks on worker threads and checks that each task is waited for.
 * add_task() records a task and posts it to the run queue, or to a second queue when the
 * low-priority slots are taken; workers pop the run queue and run_task() marks completion.
 * wait_for_task_completion() erases the record, so whatever finish() still finds in the records
 * was never waited for. One mutex guards the queues, counters and records, and is released while a
 * task's callable runs.
 */
#include "threads/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/errors.h"
#include "base/prints.h"
#include "base/text.h"
#include "base/threads.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/object/worker_thread_pool.cpp";
thread_local std::int64_t current_task = -1;
thread_local bool on_pool_thread = false;

}  // namespace

WorkerPool::WorkerPool() {
  // As the engine's defaults: one thread per processor, 0.3 of them for low-priority tasks.
  const unsigned processors = std::max(2u, std::thread::hardware_concurrency());
  thread_count_ = processors;
  // The product is truncated: 8 threads give 2.4, so 2 slots, and 2 threads give 0, raised to 1.
  // The minimum of two processors above keeps the upper bound from falling below 1.
  low_limit_ = std::clamp(static_cast<int>(thread_count_ * 0.3), 1, static_cast<int>(thread_count_) - 1);
}

WorkerPool::~WorkerPool() {
  finish();
}

void WorkerPool::start_threads_locked() {
  if (!threads_.empty() || exiting_) return;
  for (std::size_t i = 0; i < thread_count_; ++i) threads_.emplace_back(&WorkerPool::worker_loop, this);
}

void WorkerPool::post_locked(const TaskPtr &task) {
  if (task->high_priority) {
    run_queue_.push_back(task);
  } else if (low_running_ < low_limit_) {
    // The slot is taken when the task enters the run queue, not when it starts, so low_running_
    // also counts tasks still queued there.
    ++low_running_;
    run_queue_.push_back(task);
  } else {
    low_queue_.push_back(task);
  }
  work_ready_.notify_one();
}

void WorkerPool::low_priority_done_locked() {
  --low_running_;
  // Freeing a slot may not be enough, since a returning waiter can push the count over the limit:
  // with a limit of 2, going from 3 to 2 promotes nothing.
  if (!low_queue_.empty() && low_running_ < low_limit_) {
    ++low_running_;
    run_queue_.push_back(low_queue_.front());
    low_queue_.pop_front();
    work_ready_.notify_one();
  }
}

std::int64_t WorkerPool::add_task(const CallableVal &action, bool high_priority, std::string description) {
  auto task = std::make_shared<Task>();
  task->action = action;
  task->high_priority = high_priority;
  task->description = std::move(description);
  std::unique_lock lock(mutex_);
  task->id = next_id_++;
  records_[task->id] = task;
  if (inline_tasks_) {
    // An engine built without threads runs the task right here, before add_task returns.
    lock.unlock();
    // Passes false because the task never took a slot in post_locked. The mutex is free here since
    // run_task locks it and the callable may add tasks itself.
    run_task(task, false);
    return task->id;
  }
  start_threads_locked();
  post_locked(task);
  return task->id;
}

void WorkerPool::set_inline_tasks(bool on) {
  std::lock_guard lock(mutex_);
  inline_tasks_ = on;
}

void WorkerPool::run_task(const TaskPtr &task, bool queued) {
  // Saved and restored because tasks nest: a waiting worker runs other tasks inside its own, and
  // an inline task may add another.
  const std::int64_t outer = current_task;
  const bool outer_safe = is_thread_safe_for_nodes();
  current_task = task->id;
  set_thread_safe_for_nodes(false);  // each task starts without the right to touch nodes
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  task->action.call(nullptr, 0, ret, error);  // the engine does not report the call's errors
  set_thread_safe_for_nodes(outer_safe);
  current_task = outer;
  std::lock_guard lock(mutex_);
  task->completed = true;
  if (queued && !task->high_priority) low_priority_done_locked();
  task_done_.notify_all();
}

void WorkerPool::worker_loop() {
  on_pool_thread = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return exiting_ || !run_queue_.empty(); });
    if (run_queue_.empty()) return;  // exiting with nothing left to start
    TaskPtr task = run_queue_.front();
    run_queue_.pop_front();
    // Raised under the same lock as the pop, so wait_idle() cannot see an empty queue while a task
    // is in hand.
    ++busy_;
    lock.unlock();
    run_task(task);
    task.reset();
    lock.lock();
    --busy_;
    // run_task() notified while busy_ still counted this worker, so wait_idle() needs a second
    // wake-up.
    task_done_.notify_all();
  }
}

bool WorkerPool::is_task_completed(std::int64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it != records_.end()) return it->second->completed;
  }
  QJH_ERROR("Invalid Task ID", "is_task_completed", kFile);
  return false;
}

std::int64_t WorkerPool::caller_task_id() {
  return on_pool_thread ? current_task : -1;
}

std::int64_t WorkerPool::wait_for_task_completion(std::int64_t id) {
  TaskPtr task;  // released after unlocking
  std::unique_lock lock(mutex_);
  auto it = records_.find(id);
  if (it == records_.end()) {
    const bool twice = waited_.count(id) != 0;
    lock.unlock();
    QJH_ERROR("Invalid Task ID", "wait_for_task_completion", kFile);
    // The engine requires every task to be waited exactly once: a second wait fails the test.
    if (twice) ADD_FAILURE() << "WorkerThreadPool task waited twice: " << id;
    return err::INVALID_PARAMETER;
  }
  task = it->second;
  const std::int64_t caller = caller_task_id();
  // Ids grow in order of adding, so a task may wait only for later ones: task 5 can wait for 6,
  // but gets BUSY for 5 or 4, even if 4 is done. The record stays.
  if (on_pool_thread && caller != -1 && id <= caller) return err::BUSY;  // the deadlock guard
  if (on_pool_thread && caller != -1) {
    // A collaborative wait: this worker runs queued tasks until the awaited one is done. A
    // low-priority caller gives its slot to the queue meanwhile.
    const bool caller_low = [&] {
      auto own = records_.find(caller);
      return own != records_.end() && !own->second->high_priority;
    }();
    if (caller_low) low_priority_done_locked();
    while (!task->completed) {
      if (!run_queue_.empty()) {
        TaskPtr other = run_queue_.front();
        run_queue_.pop_front();
        lock.unlock();
        run_task(other);
        other.reset();
        lock.lock();
      } else {
        task_done_.wait(lock);
      }
    }
    // Takes the slot back without checking the limit, so low_running_ can exceed it until other
    // low-priority tasks end.
    if (caller_low) ++low_running_;
  } else {
    task_done_.wait(lock, [&] { return task->completed; });
  }
  records_.erase(id);
  waited_.insert(id);
  return err::OK;
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  // Must not be called from a task on a worker, whose own busy_ count would keep this waiting
  // forever.
  task_done_.wait(lock, [&] { return run_queue_.empty() && low_queue_.empty() && busy_ == 0; });
}

std::vector<std::string> WorkerPool::finish() {
  std::vector<std::thread> threads;
  std::deque<TaskPtr> unstarted;
  {
    std::lock_guard lock(mutex_);
    if (exiting_) return {};
    exiting_ = true;
    for (const TaskPtr &t : low_queue_) {
      QJH_ERROR(cat("Task waiting was never re-claimed: ", t->description), "finish", kFile);
    }
    // These tasks never run, but their records remain, so they are reported below as never waited
    // too. Tasks already in the run queue are still run before the workers exit.
    unstarted.swap(low_queue_);
    threads.swap(threads_);
  }
  work_ready_.notify_all();
  // Joined with the mutex free, because the workers need it to finish.
  for (std::thread &t : threads) t.join();
  std::vector<TaskPtr> left;
  {
    std::lock_guard lock(mutex_);
    for (auto &[id, task] : records_) left.push_back(task);
    records_.clear();
    run_queue_.clear();
  }
  // Reports come out in the order the tasks were added.
  std::sort(left.begin(), left.end(), [](const TaskPtr &a, const TaskPtr &b) { return a->id < b->id; });
  // Every task must be waited for exactly once: the ones that were not are the test's failure.
  std::vector<std::string> descriptions;
  for (const TaskPtr &t : left) {
    QJH_ERROR(cat("Task never waited: ", t->description), "finish", kFile);
    descriptions.push_back(t->description);
  }
  return descriptions;
}

std::size_t WorkerPool::never_waited() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace qjhost::detail
