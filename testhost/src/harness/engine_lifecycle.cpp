// Engine: construction and teardown, loading, initialization levels and the main loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/prints.h"
#include "base/text.h"
#include "base/threads.h"
#include "classdb/classdb.h"
#include "harness/engine_parts.h"
#include "harness/host_state.h"
#include "load/dynamic_library.h"
#include "load/gdextension_file.h"
#include "object/delete.h"
#include "object/object.h"
#include "rendering/render_state.h"
#include "scene/scene_tree.h"
#include "signals/signals.h"
#include "threads/thread_object.h"
#include "threads/worker_pool.h"

namespace qjhost {

using namespace detail;

namespace {

constexpr const char *kLoaderFile = "core/extension/gdextension_library_loader.cpp";

// Figures from the most recent Engine teardown. They live outside HostState because they are read
// after that Engine is gone.
std::atomic<std::size_t> last_leaked{0};
std::atomic<std::size_t> last_unwaited{0};

// Startup callbacks of extensions that came after the main loop started, once their levels
// have initialized.
void send_late_startups(HostState &state) {
  // Before startup() there is nothing to catch up on, since startup() sends the callbacks itself;
  // after shutdown() none are sent any more.
  if (!state.started || state.shut_down) return;
  for (Extension *ext : state.extensions.all()) {
    // An extension with no levels yet is passed over without being marked, so the call after its
    // initialization still finds it.
    if (ext->startup_sent || ext->levels.empty()) continue;
    // Marked before the callback runs, so a callback that loads or initializes another extension,
    // and so comes back here, does not start this one twice.
    ext->startup_sent = true;
    if (ext->callbacks.startup_func) ext->callbacks.startup_func();
  }
}

}  // namespace

// The object goes into two lists: engine_objects, from which ~Engine deletes it, and the registry,
// which finds it by name. The class must already be defined, as it is looked up here.
Object *detail::make_builtin_singleton(HostState &state, std::string_view class_name) {
  Object *o = new Object(classdb::find(Name(class_name)));
  state.engine_objects.push_back(o);
  state.singletons.add(Name(class_name), o, false);
  return o;
}

Engine::Engine() {
  // host() is one pointer for the whole process, so a second Engine would take over the first
  // one's state. Aborting stops that before anything is changed.
  if (host()) {
    std::fprintf(stderr, "qjhost: only one Engine may exist at a time\n");
    std::abort();
  }
  state_ = std::make_unique<HostState>();
  state_->owner = this;
  set_main_thread(std::this_thread::get_id());
  clear_print_log();
  // Published before the singletons are made, so whatever their construction reaches through
  // host() finds this Engine.
  set_host(state_.get());
  make_builtin_singleton(*state_, "Performance");
  make_builtin_singleton(*state_, "Engine");
  make_builtin_singleton(*state_, "Time");
  make_builtin_singleton(*state_, "ClassDB");
  make_builtin_singleton(*state_, "WorkerThreadPool");
  install_services(*state_);
}

// Each step relies on the ones before it: work that can still run extension code ends before the
// extensions deinitialize, and leaks are counted after the Engine's own objects are deleted, so
// those do not show up as leaked.
Engine::~Engine() {
  HostState &s = *state_;
  join_orphaned_threads();
  // The engine's exit order: the main loop goes, the pool runs out its work, what is still
  // queued is dropped, then the extensions deinitialize and the pool stops.
  if (s.started && !s.shut_down) {
    // Also finalizes and deletes the tree. If the test already called shutdown(), neither branch
    // runs, because the tree pointer is null by then.
    shutdown();
  } else if (s.tree) {  // made by root() without a startup
    s.tree->finalize();
    delete_object(s.tree);
    s.tree = nullptr;
  }
  idle_services(s);
  // Tasks finished by the line above may have queued calls. They are dropped, not flushed, because
  // the main loop they were meant for is gone.
  s.messages.clear();
  if (s.extensions.any_initialized()) deinitialize();
  // Deinitializing runs extension code, which may queue calls again.
  s.messages.clear();
  const std::size_t unwaited = finish_services(s);
  // Has to come before singletons.clear(), which empties the registry this reads.
  for (const std::string &name : s.singletons.dead())
    ADD_FAILURE() << "qjhost: the engine singleton '" << name << "' was left pointing at a freed object";
  s.monitors.clear();
  s.singletons.clear();
  // Newest first: of the objects made in the constructor, WorkerThreadPool goes before ClassDB,
  // and Performance goes last.
  for (auto it = s.engine_objects.rbegin(); it != s.engine_objects.rend(); ++it) delete_object(*it);
  s.engine_objects.clear();
  classdb::remove_all_extension_classes();
  const std::vector<std::string> leaked = leaked_objects();
  if (!leaked.empty()) {
    QJH_WARNING("ObjectDB instances leaked at exit (run with --verbose for details).", "cleanup",
                "core/object/object.cpp");
  }
  last_leaked.store(leaked.size());
  last_unwaited.store(unwaited);
  // Done last, because the steps above may still reach the state through host().
  set_host(nullptr);
}

// Returns a reference, so there is no null to hand back when no Engine exists; it aborts with a
// message instead.
Engine &Engine::current() {
  HostState *h = host();
  if (!h || !h->owner) {
    std::fprintf(stderr, "qjhost: no Engine exists\n");
    std::abort();
  }
  return *h->owner;
}

std::size_t Engine::last_leaked_objects() {
  return last_leaked.load();
}
std::size_t Engine::last_never_waited_tasks() {
  return last_unwaited.load();
}

// Reads the config, opens the library, looks up the entry symbol and hands all of it to the
// extension list. A failure at any step returns false, and no later step runs.
bool Engine::load_extension(const std::string &gdextension_path, const std::string &project_dir) {
  std::optional<GdextensionConfig> config = read_gdextension(gdextension_path, project_dir);
  if (!config) return false;
  void *handle = open_dynamic_library(config->library);
  if (!handle) return false;
  void *symbol = dynamic_library_symbol(handle, config->entry_symbol);
  if (!symbol) {
    QJH_ERROR(cat("GDExtension entry point '", config->entry_symbol, "' not found in library ",
                  config->library, "."),
              "open_library", kLoaderFile);
    return false;
  }
  if (!state_->extensions.load(reinterpret_cast<qgd_entry_fn>(symbol), config->library, handle,
                               config->entry_symbol))
    return false;
  // Matters for a load after startup(): an extension that already has its levels gets its startup
  // callback now, not at some later frame.
  send_late_startups(*state_);
  return true;
}

// For an entry point linked into the test program: there is no library to open, so the handle is
// null and a fixed label stands for both path and symbol.
bool Engine::load_entry(qgd_entry_fn entry) {
  if (!entry) return false;
  if (!state_->extensions.load(entry, "<linked entry>", nullptr, "<linked entry>")) return false;
  send_late_startups(*state_);
  return true;
}

void Engine::initialize(InitMode mode) {
  // Stored before the levels run, so extension code called during initialization already sees the
  // right editor hint.
  state_->editor_hint.store(mode == InitMode::Editor);
  state_->extensions.initialize(mode);
  send_late_startups(*state_);
}

void Engine::deinitialize() {
  state_->extensions.deinitialize();
}

bool Engine::initialized(qgd_init_level level) const {
  return state_->extensions.initialized(level);
}

// Does nothing on a second call. The tree is made first but entered last, so the startup callbacks
// run while its root is not yet inside.
void Engine::startup() {
  HostState &s = *state_;
  if (s.started) return;
  ensure_tree(s);
  // Set before the callbacks, so that an extension loaded from within one of them counts as late
  // and goes through send_late_startups.
  s.started = true;
  for (Extension *ext : s.extensions.all()) {
    if (ext->levels.empty()) continue;  // not initialized yet: its startup comes after that
    ext->startup_sent = true;
    if (ext->callbacks.startup_func) ext->callbacks.startup_func();
  }
  s.tree->enter();
}

// One main loop iteration. The message queue is flushed after the signal, after processing and
// after the deletions, so calls deferred in one step run before the next begins.
void Engine::frame(double delta) {
  HostState &s = *state_;
  if (!s.started) startup();
  if (s.shut_down) {
    QJH_ERROR("Condition \"!main_loop\" is true.", "iteration", "main/main.cpp");
    return;
  }
  signals::emit(s.tree, QJH_NAME("process_frame"), nullptr, 0);
  s.messages.flush();
  s.tree->process(delta);
  s.messages.flush();
  // Comes after processing, so a node queued for deletion during process() lives until that pass
  // is over.
  s.tree->flush_delete_queue();
  s.messages.flush();
  flush_rendering_server();
  for (Extension *ext : s.extensions.all()) {
    if (ext->callbacks.frame_func) ext->callbacks.frame_func();
  }
  if (s.debugger_polls_monitors.load()) poll_custom_monitors(s);
  // Counted at the end: code running inside the first frame still reads a frame_count() of 0.
  s.frames.fetch_add(1);
}

void Engine::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

// Asks done() before each frame, so a condition that already holds runs no frame. The deadline is
// measured in real time, not on the settable ticks clock, and is checked between frames, so one
// slow frame can overrun it.
bool Engine::frames_until(const std::function<bool()> &done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    // One last look at the deadline, as another thread may have met the condition since the loop
    // test.
    if (std::chrono::steady_clock::now() >= end) return done();
    frame();
    std::this_thread::yield();
  }
  return true;
}

void Engine::flush_deferred() {
  state_->messages.flush();
}

// Does nothing before startup() or on a second call.
void Engine::shutdown() {
  HostState &s = *state_;
  if (!s.started || s.shut_down) return;
  s.tree->finalize();
  s.shut_down = true;
  for (Extension *ext : s.extensions.all()) {
    if (ext->callbacks.shutdown_func) ext->callbacks.shutdown_func();
  }
  // Flushed while the tree still exists, so calls deferred by finalize() or by the shutdown
  // callbacks can still reach it.
  s.messages.flush();
  delete_object(s.tree);
  s.tree = nullptr;
}

std::uint64_t Engine::frame_count() const {
  return state_->frames.load();
}

Faults &Engine::faults() {
  return state_->faults;
}

void Engine::set_ticks_usec(std::uint64_t usec) {
  state_->clock.set(usec);
}

void Engine::advance_ticks_usec(std::uint64_t usec) {
  state_->clock.advance(usec);
}

std::uint64_t Engine::ticks_usec() const {
  return state_->clock.usec();
}

void Engine::set_debugger_polls_monitors(bool on) {
  state_->debugger_polls_monitors.store(on);
}

std::vector<std::string> Engine::singletons_on_freed_objects() const {
  return state_->singletons.dead();
}

}  // namespace qjhost
