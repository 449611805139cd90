#include "worker/singleton.h"

#include <atomic>

#include "core/main_thread.h"
#include "gdx/print.h"
#include "render/shared.h"
#include "worker/class.h"

namespace qj {

namespace {

// The singleton worker's instance id (0: none). Written on the main thread; atomic because a
// worker deleted on another thread asks whether it is the singleton.
std::atomic<std::uint64_t> g_jobs{0};

std::shared_ptr<WorkerCore> live_core() {
  const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(JobsSingleton::id()).share("JobWorker");
  return bind ? bind->core() : nullptr;
}

}  // namespace

gdx::ObjectId JobsSingleton::id() {
  return gdx::ObjectId(g_jobs.load());
}

void JobsSingleton::install() {
  if (!gdx::singleton_if_present(GDX_NAME("Jobs")).is_null()) {
    GDX_WARNING(
        "Jobs: An engine singleton named 'Jobs' already exists. quelt-jobs did not register its own.");
    return;
  }
  const gdx::Object worker = gdx::create<JobWorker>().to_object();
  if (worker.is_null()) return;
  worker.call(GDX_NAME("set_name"), gdx::StringName("Jobs"));
  gdx::register_singleton(GDX_NAME("Jobs"), worker);
  g_jobs.store(worker.id().value);
}

void JobsSingleton::start() {
  SharedContext::take_share();
  const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(id()).share("JobWorker");
  if (bind) bind->publish_monitors();
}

void JobsSingleton::tick() {
  const std::shared_ptr<WorkerCore> core = live_core();
  if (!core) return;
  // The singleton has no node processing to switch off: it ticks every frame.
  core->tick();
  const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(id()).share("JobWorker");
  if (bind) bind->sample_dispatch();
}

bool JobsSingleton::stop() {
  if (const std::shared_ptr<WorkerCore> core = live_core()) {
    {
      const gdx::SharedBind<JobWorker> bind = gdx::find<JobWorker>(id()).share("JobWorker");
      if (bind) bind->withdraw_monitors();
    }
    core->stop(false);
  }
  return SharedContext::give_share();
}

void JobsSingleton::uninstall() {
  const std::uint64_t jobs = g_jobs.exchange(0);
  if (jobs == 0) return;
  // Still set: the engine's "Jobs" is ours, whether or not the worker still lives.
  gdx::unregister_singleton(GDX_NAME("Jobs"));
  const gdx::Instance<JobWorker> instance = gdx::find<JobWorker>(gdx::ObjectId(jobs));
  if (!instance.is_alive()) return;
  if (const gdx::SharedBind<JobWorker> bind = instance.share("JobWorker")) bind->withdraw_monitors();
  gdx::Object worker = instance.object();
  worker.destroy();
}

void JobsSingleton::forget(gdx::ObjectId worker, const std::vector<gdx::StringName> &monitor_ids) {
  if (!MainThread::is_current()) return;
  std::uint64_t expected = worker.value;
  if (expected == 0 || !g_jobs.compare_exchange_strong(expected, 0)) return;
  Monitors::remove(monitor_ids);
  gdx::unregister_singleton(GDX_NAME("Jobs"));
}

}  // namespace qj
