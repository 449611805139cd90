// The test library: its classes, registration items and entry.
#include <chrono>
#include <stdexcept>

#include "interface_spy.h"
#include "test_classes.h"

namespace bt {

// A function-local static is built on first use, and C++ makes that first use thread-safe, so
// hooks and worker threads can call this without any set-up order.
Record &record() {
  static Record r;
  return r;
}

HookFaults &hook_faults() {
  static HookFaults f;
  return f;
}

// The condition is tested before the deadline, so one that already holds returns true at once.
// done runs many times on the calling thread while others change what it reads, so it should be
// cheap and read atomics or take a lock.
bool wait_until(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

Counter::Counter() {
  record().counters_alive++;
}

Counter::~Counter() {
  record().counters_alive--;
  // Counted apart from counters_alive because zero alive could also mean none was ever made; one
  // object made and freed leaves 0 alive and 1 destroyed.
  record().counters_destroyed++;
}

gdx::String Counter::label(gdx::StringName tag, gdx::String suffix) const {
  return gdx::String(gdx::format("{}:{}:{}", tag, count_.load(), suffix));
}

gdx::String Counter::owner_name(gdx::NotNull<gdx::Object> who) const {
  return who.get().class_name().to_string();
}

gdx::Dictionary Counter::fill(gdx::Dictionary into) const {
  into[gdx::Variant("count")] = gdx::Variant(count_.load());
  return into;
}

// n = 3 gives 0, 1, 2; zero or a negative n gives an empty array.
gdx::TypedArray<std::int64_t> Counter::counts(std::int64_t n) const {
  gdx::TypedArray<std::int64_t> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(gdx::Variant(i));
  return out;
}

void Counter::fail() const {
  throw std::runtime_error("boom");
}

void Counter::fail_unknown() const {
  // An int is not a std::exception, so only a catch-all handler or one for int can stop it, unlike
  // the runtime_error from fail.
  throw 7;
}

std::int64_t Counter::run_hook(std::int64_t value) {
  std::optional<gdx::Variant> result = gdx::call_virtual(self(), GDX_NAME("_hook"), value);
  return result ? result->to_int() : -1;
}

void Counter::ping() {
  self().emit_signal(GDX_NAME("pinged"), count_.load());
}

void Counter::poke_self() {
  // The call goes out by name instead of directly to add, so it enters the binding again while
  // this non-const call is still running on the same thread.
  self().call(GDX_NAME("add"), 1);
}

std::int64_t Counter::read_self() const {
  // The added 1000 marks the result as coming from this method: a count of 5 gives 1005.
  return self().call(GDX_NAME("get_count")).to_int() + 1000;
}

std::int64_t Counter::meet(std::int64_t threads) const {
  Record &r = record();
  const int now = ++r.inside_meet;
  int most = r.most_inside_meet.load();
  // Raises the shared maximum without a lock. A failed exchange reloads most, and the loop ends
  // once the stored value is at least now. With two callers holding 1 and 2, the maximum ends at 2
  // in either order.
  while (most < now && !r.most_inside_meet.compare_exchange_weak(most, now)) {
  }
  // The wait is on the highest number seen, not the current one, so a caller that leaves early
  // cannot strand a slower one. After a timeout the method still returns, with a result below
  // threads. The maximum is not lowered here, so a later round in the same record starts from the
  // old value.
  wait_until([&] { return r.most_inside_meet.load() >= threads; });
  --r.inside_meet;
  return r.most_inside_meet.load();
}

void Counter::on_notification(std::int32_t what) {
  record().event("Counter.notification " + std::to_string(what));
}

void Ticker::process(double delta) {
  ++ticks_;
  // process_deltas shares the mutex that guards events; ticks_ belongs to this node and is counted
  // outside the lock.
  std::lock_guard lock(record().mutex);
  record().process_deltas.push_back(delta);
}

void Ticker::enter_tree() {
  record().event("Ticker._enter_tree");
}

void Ticker::ready() {
  record().event("Ticker._ready");
}

// Order matters in this chain: doc, defaults, not_null, unbound, usage and doc_default apply to
// the item just before them, so defaults(10) belongs to add_pair. maybe_id is bound twice, and
// only the name required_id refuses null.
GDX_CLASS(Counter, "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("Counts <things> & more.", "A counter for the binding's tests. [code]Counter.new()[/code]")
    .method<&Counter::get_count>("get_count")
    .doc("The count.")
    .method<&Counter::set_count>("set_count", {"value"})
    .method<&Counter::add>("add", {"amount"})
    .method<&Counter::add_pair>("add_pair", {"a", "b"})
    .defaults(10)
    .method<&Counter::twice>("twice", {"value"})
    .method<&Counter::get_mode>("get_mode")
    .method<&Counter::set_mode>("set_mode", {"mode"})
    .method<&Counter::get_phase>("get_phase")
    .method<&Counter::echo_sparse>("echo_sparse", {"value"})
    .method<&Counter::scaled>("scaled", {"factor", "offset"})
    .defaults(0.5)
    .method<&Counter::wide>("wide", {"value"})
    .method<&Counter::label>("label", {"tag", "suffix"})
    .defaults("end")
    .method<&Counter::owner_name>("owner_name", {"who"})
    .method<&Counter::peer_count>("peer_count", {"other"})
    .method<&Counter::maybe_id>("maybe_id", {"who"})
    .method<&Counter::maybe_id>("required_id", {"who"})
    .not_null({"who"})
    .method<&Counter::pass>("pass", {"value"})
    .defaults(nullptr)
    .method<&Counter::fill>("fill", {"into"})
    .method<&Counter::counts>("counts", {"n"})
    .method<&Counter::cell>("cell", {"v"})
    .method<&Counter::rid>("rid", {"r"})
    .method<&Counter::fail>("fail")
    .method<&Counter::fail_unknown>("fail_unknown")
    .method<&Counter::run_hook>("run_hook", {"value"})
    .unbound()
    .method<&Counter::ping>("ping")
    .unbound()
    .method<&Counter::poke_self>("poke_self")
    .method<&Counter::read_self>("read_self")
    .method<&Counter::meet>("meet", {"threads"})
    .virtual_method<std::int64_t(std::int64_t)>("_hook", {"value"})
    .doc("Overridden by scripts.")
    .signal<std::int64_t>("pinged", {"count"})
    .doc("Sent by ping().")
    .signal<gdx::Ref<Counter>, bt::Mode>("changed", {"counter", "mode"})
    .property("count", "get_count", "set_count")
    .doc_default(0)
    .property("mode", "get_mode", "set_mode")
    .doc("How it counts.")
    .doc_default(0)
    .property("phase", "get_phase")
    .usage(QGD_USAGE_NONE)
    .enumeration<bt::Sparse>()
    .constant("LIMIT", 99)
    .doc("The largest count.")
    .notification<&Counter::on_notification>();

GDX_CLASS(Ticker, "Node", gdx::Level::Scene)
    .instantiable()
    .doc("A node that counts frames.")
    .method<&Ticker::ticks>("ticks")
    .implements<&Ticker::process>("_process")
    .implements<&Ticker::enter_tree>("_enter_tree")
    .implements<&Ticker::ready>("_ready");

// Without instantiable, the class is known to the engine but cannot be created by name.
GDX_CLASS(Hidden, "Object", gdx::Level::Scene).method<&Hidden::answer>("answer");

namespace {

// The two events bracket the hook, so a throw leaves "scene_init" without "scene_init done". The
// enums are registered before on_scene_init runs, so a test's callback can already use them.
void scene_init() {
  record().event("scene_init");
  if (hook_faults().scene_init_throws) throw std::runtime_error("scene init exploded");
  gdx::register_enum<bt::Mode>();
  gdx::register_enum<bt::Phase>();
  if (record().on_scene_init) record().on_scene_init();
  record().event("scene_init done");
}

void scene_deinit() {
  record().event("scene_deinit");
}

void startup() {
  record().event("startup");
  // The event is recorded before the throw, so a test can tell a hook that failed from one that
  // never ran.
  if (hook_faults().startup_throws) throw 5;
}

void frame() {
  record().event("frame");
  if (hook_faults().frame_throws) throw std::runtime_error("frame exploded");
  if (record().on_frame) record().on_frame();
}

void shutdown() {
  record().event("shutdown");
}

}  // namespace

qgd_bool test_entry(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
                    qgd_initialization *init) {
  // The host lookup must be stored before gdx::entry runs, because spied_get_proc_address forwards
  // to it.
  spy().host = get_proc_address;
  return gdx::entry(&spied_get_proc_address, library, init,
                    gdx::Hooks{&scene_init, &scene_deinit, &startup, &frame, &shutdown});
}

Harness::Harness(qjhost::InitMode mode) {
  // Throwing from the constructor stops a test before it can use an engine without the library;
  // initialize runs only after a successful load.
  if (!engine_.load_entry(&test_entry)) throw std::runtime_error("the test library did not load");
  engine_.initialize(mode);
}

Harness::~Harness() = default;

}  // namespace bt
