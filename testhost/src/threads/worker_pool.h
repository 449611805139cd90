// The engine's WorkerThreadPool: tasks with ids from 1, a few worker threads started on first
// use, one run queue, low-priority tasks capped (the rest wait in a second queue), waits with
// the engine's errors and its deadlock guard, and the check that every task was waited for.
// Any thread may add, query and wait; the pool's mutex is a leaf lock, never held while a task
// runs or a value is released.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "callable/callable.h"

namespace qjhost::detail {

class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();

  std::int64_t add_task(const CallableVal &action, bool high_priority, std::string description);
  bool is_task_completed(std::int64_t id);
  std::int64_t wait_for_task_completion(std::int64_t id);  // the engine's Error
  static std::int64_t caller_task_id();                    // -1 off the pool's threads

  // At exit: waits until both queues are empty and every worker is idle.
  void wait_idle();
  // Then: stops and joins the threads and reports the tasks never waited for, whose
  // descriptions it returns.
  std::vector<std::string> finish();
  std::size_t never_waited() const;
  std::size_t thread_count() const { return thread_count_; }
  // The engine built without threads: every task runs inside add_task. Main thread, before use.
  void set_inline_tasks(bool on);

 private:
  struct Task {
    std::int64_t id = 0;
    CallableVal action;
    bool high_priority = false;
    std::string description;
    bool completed = false;
  };
  using TaskPtr = std::shared_ptr<Task>;

  void start_threads_locked();
  void worker_loop();
  // Without the lock; marks it completed. queued: it came through the run queues (and counts
  // there), not inline from add_task.
  void run_task(const TaskPtr &task, bool queued = true);
  void post_locked(const TaskPtr &task);
  void low_priority_done_locked();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable task_done_;
  std::unordered_map<std::int64_t, TaskPtr> records_;  // until waited for
  std::unordered_set<std::int64_t> waited_;            // ids already waited for
  std::deque<TaskPtr> run_queue_;
  std::deque<TaskPtr> low_queue_;
  int low_running_ = 0;
  int busy_ = 0;
  std::int64_t next_id_ = 1;
  bool exiting_ = false;
  bool inline_tasks_ = false;
  std::vector<std::thread> threads_;
  std::size_t thread_count_;
  int low_limit_;
};

}  // namespace qjhost::detail
