#include "drivers/godot_threads.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "enums/values.h"
#include "gdx/string.h"

namespace qj {

namespace {

// The body, shared between the spawning call and the thread's callable, taken out at most once.
// Any thread.
class BodySlot {
 public:
  explicit BodySlot(ThreadBody body) : body_(std::move(body)) {}

  // The body, once; none afterwards.
  std::optional<ThreadBody> take() {
    std::lock_guard lock(mutex_);
    std::optional<ThreadBody> taken = std::move(body_);
    body_.reset();
    return taken;
  }

 private:
  std::mutex mutex_;  // a leaf: the body is run and released outside it
  std::optional<ThreadBody> body_;
};

constexpr std::int64_t kFailed = 1;

gdx::Callable thread_callable(std::string_view name, std::shared_ptr<BodySlot> slot) {
  return gdx::Callable::custom(
      std::string(name),
      // A failing body ends the thread; the binding reports it once, with the callable's name.
      [slot = std::move(slot)](gdx::Args) -> gdx::Variant {
        if (std::optional<ThreadBody> taken = slot->take()) (*taken)();
        return gdx::Variant();
      },
      gdx::CallableThreads::any);
}

}  // namespace

void GodotThread::join() {
  if (thread_.is_null()) return;
  thread_.object().call(GDX_NAME("wait_to_finish"));
  thread_.reset();
}

gdx::Callable GodotThreads::callable_for(std::string_view name, ThreadBody body) {
  return thread_callable(name, std::make_shared<BodySlot>(std::move(body)));
}

std::int64_t GodotThreads::start_result_code(const gdx::Variant &result) {
  return result.type() == QGD_TYPE_INT ? result.to_int() : kFailed;
}

SpawnResult GodotThreads::spawn(std::string_view name, JobPriority priority, ThreadBody body) {
  try {
    gdx::Ref<> thread = gdx::Ref<>::from_variant(gdx::instantiate(GDX_NAME("Thread")));
    if (thread.is_null()) return SpawnResult(SpawnError{SpawnError::ThreadClassUnavailable{}});

    auto slot = std::make_shared<BodySlot>(std::move(body));
    std::int64_t code = kFailed;
    {
      const gdx::Callable callable = thread_callable(name, slot);
      code = start_result_code(thread.object().call(GDX_NAME("start"), callable, to_int(priority)));
      // The local handle goes here; a started engine thread holds its own.
    }
    if (code == 0) return SpawnResult(std::make_unique<GodotThread>(std::move(thread)));

    // Released unrun here, even if the engine kept a copy of the callable.
    std::optional<ThreadBody> unrun = slot->take();
    unrun.reset();
    return SpawnResult(SpawnError{SpawnError::ThreadStart{code}});
  } catch (const std::exception &e) {
    return SpawnResult(SpawnError{SpawnError::Os{e.what()}});
  }
}

}  // namespace qj
