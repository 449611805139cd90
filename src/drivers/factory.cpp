/*
 * Turns a stored choice into an unstarted driver. create() passes a built-in kind and thread count
 * to builtin(), or calls the native function and falls back to the main-thread driver when that
 * yields nothing. Both thread-pool kinds go through pool_of() and differ only in the spawner they
 * give it.
 */
#include "drivers/factory.h"

#include <exception>

#include "drivers/godot_threads.h"
#include "drivers/main_thread.h"
#include "drivers/manual.h"
#include "drivers/native_threads.h"
#include "drivers/thread_pool.h"
#include "drivers/worker_pool.h"
#include "gdx/format.h"
#include "gdx/print.h"

namespace qj {

namespace {

std::unique_ptr<Driver> pool_of(std::shared_ptr<ThreadSpawner> spawner, std::uint64_t threads) {
  // 256 passes silently; 300 warns and becomes 256.
  if (threads > DriverFactory::kMaxPoolThreads) {
    GDX_WARNING(gdx::format("JobQueue: {} threads asked; using the limit of {}.", threads,
                            DriverFactory::kMaxPoolThreads));
    threads = DriverFactory::kMaxPoolThreads;
  }
  return std::make_unique<ThreadPoolDriver>(std::move(spawner), threads);
}

}  // namespace

std::unique_ptr<Driver> DriverFactory::builtin(JobDriverKind kind, std::uint64_t threads) {
  // Tested before the thread count, so MANUAL with 0 threads stays manual.
  if (kind == JobDriverKind::MANUAL) return std::make_unique<ManualDriver>();
  if (threads == 0) return std::make_unique<MainThreadDriver>();
  switch (kind) {
    case JobDriverKind::NATIVE_THREADS:
      return pool_of(std::make_shared<NativeThreads>(), threads);
    // The count matters here only as nonzero: 1 and 8 give the same driver.
    case JobDriverKind::WORKER_THREAD_POOL:
      return std::make_unique<WorkerPoolDriver>();
    case JobDriverKind::MAIN_THREAD:
      return std::make_unique<MainThreadDriver>();
    case JobDriverKind::CUSTOM:
      GDX_WARNING(
          "JobQueue: Driver CUSTOM is set from Native (JobWorker::set_driver_factory). Using GODOT_THREADS.");
      return pool_of(std::make_shared<GodotThreads>(), threads);
    case JobDriverKind::GODOT_THREADS:
    case JobDriverKind::MANUAL:
      break;
  }
  // Reached by GODOT_THREADS and by a value that matches no case.
  return pool_of(std::make_shared<GodotThreads>(), threads);
}

std::unique_ptr<Driver> DriverFactory::create(JobPriority priority) const {
  if (const Builtin *b = std::get_if<Builtin>(&choice_)) return builtin(b->kind, b->threads);
  const Custom &custom = std::get<Custom>(choice_);
  std::unique_ptr<Driver> made;
  std::string failure;
  try {
    // Either the pointer or the function behind it may be empty; both leave made null and failure
    // empty, which picks the "gave no driver" message below.
    if (custom.make && *custom.make) made = (*custom.make)(priority);
  } catch (const std::exception &e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (made) return made;
  GDX_ERROR(
      failure.empty()
          ? std::string("JobQueue: The native driver factory gave no driver; using the main thread.")
          : gdx::format("JobQueue: The native driver factory failed ({}); using the main thread.", failure));
  return std::make_unique<MainThreadDriver>();
}

}  // namespace qj
