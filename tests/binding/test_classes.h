// Classes, enums and an entry made with the binding, for the binding's own tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gdx/gdx.h"
#include "qjhost/host.h"

namespace bt {

enum class Mode : std::uint8_t { OFF = 0, SLOW = 1, FAST = 2 };
enum class Phase : std::uint8_t { IDLE = 0, BUSY = 1 };  // only handed out
enum class Sparse : std::uint8_t { ONE = 1, FIVE = 5 };  // values with gaps

struct Constant {
  std::string_view name;
  std::string_view display;
};
struct ValuedConstant {
  std::string_view name;
  std::string_view display;
  std::int64_t value;
};

}  // namespace bt

template <>
struct gdx::EnumTraits<bt::Mode> {
  static constexpr std::string_view type_name = "TestMode";
  static constexpr std::string_view owner_class = "Counter";
  static constexpr std::string_view enum_name = "Mode";
  static constexpr bool scripts_pass_in = true;
  static constexpr std::array<bt::Constant, 3> constants{
      {{"OFF", "Off"}, {"SLOW", "Slow"}, {"FAST", "Fast"}}};
};

template <>
struct gdx::EnumTraits<bt::Phase> {
  static constexpr std::string_view type_name = "TestPhase";
  static constexpr std::string_view owner_class = "Counter";
  static constexpr std::string_view enum_name = "Phase";
  static constexpr bool scripts_pass_in = false;
  static constexpr std::array<bt::Constant, 2> constants{{{"IDLE", ""}, {"BUSY", ""}}};
};

template <>
struct gdx::EnumTraits<bt::Sparse> {
  static constexpr std::string_view type_name = "TestSparse";
  static constexpr std::string_view owner_class = "Counter";
  static constexpr std::string_view enum_name = "Sparse";
  static constexpr bool scripts_pass_in = true;
  static constexpr std::array<bt::ValuedConstant, 2> constants{{{"ONE", "One", 1}, {"FIVE", "Five", 5}}};
};

namespace bt {

// What the test classes and hooks saw; reset by each test's Harness.
struct Record {
  std::mutex mutex;
  std::vector<std::string> events;  // hooks and notifications, in order
  std::atomic<int> counters_alive{0};
  std::atomic<int> counters_destroyed{0};
  std::vector<double> process_deltas;
  std::function<void()> on_scene_init;  // runs inside the scene_init hook
  std::function<void()> on_frame;
  // A gate that const Counter.meet calls wait at (see Counter::meet).
  std::atomic<int> inside_meet{0};
  std::atomic<int> most_inside_meet{0};

  void event(std::string text) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(text));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};
Record &record();

// A RefCounted class with const, non-const and static methods, an enum property, a signal and a
// script-overridable hook.
class Counter : public gdx::Extension {
 public:
  Counter();
  ~Counter() override;

  std::int64_t get_count() const { return count_.load(); }
  void set_count(std::int64_t value) { count_ = value; }
  void add(std::int32_t amount) { count_ += amount; }
  std::int64_t add_pair(std::int64_t a, std::int64_t b) {
    count_ += a + b;
    return count_;
  }
  static std::int64_t twice(std::int64_t value) { return value * 2; }
  Mode get_mode() const { return mode_; }
  void set_mode(Mode mode) { mode_ = mode; }
  Phase get_phase() const { return Phase::BUSY; }
  Sparse echo_sparse(Sparse value) const { return value; }
  double scaled(float factor, double offset) const { return static_cast<double>(count_) * factor + offset; }
  std::uint64_t wide(std::uint64_t value) const { return value; }
  gdx::String label(gdx::StringName tag, gdx::String suffix) const;
  gdx::String owner_name(gdx::NotNull<gdx::Object> who) const;
  std::int64_t peer_count(gdx::Ref<Counter> other) const { return other ? other->get_count() : -1; }
  std::int64_t maybe_id(gdx::Object who) const { return who ? who.id().as_int() : 0; }
  gdx::Variant pass(gdx::Variant value) const { return value; }
  gdx::Dictionary fill(gdx::Dictionary into) const;
  gdx::TypedArray<std::int64_t> counts(std::int64_t n) const;
  gdx::Vector3i cell(gdx::Vector3i v) const { return gdx::Vector3i{v.x + 1, v.y + 1, v.z + 1}; }
  gdx::Rid rid(gdx::Rid r) const { return gdx::Rid{r.id + 1}; }
  void fail() const;
  void fail_unknown() const;
  // Calls the script's "_hook" override (nullopt: returns -1).
  std::int64_t run_hook(std::int64_t value);
  void ping();                     // emits "pinged" with the count
  void poke_self();                // exclusive: calls its own "add" on the same thread
  std::int64_t read_self() const;  // shared: calls its own "get_count" on the same thread
  // Shared: waits until `threads` callers are inside at once (20 s deadline); returns how many
  // were inside at most.
  std::int64_t meet(std::int64_t threads) const;
  void on_notification(std::int32_t what);

 private:
  std::atomic<std::int64_t> count_{0};
  Mode mode_ = Mode::OFF;
};

// A Node subclass implementing engine virtuals.
class Ticker : public gdx::Extension {
 public:
  void process(double delta);
  void enter_tree();
  void ready();
  std::int64_t ticks() const { return ticks_; }

 private:
  std::int64_t ticks_ = 0;
};

// An Object-derived class that is not instantiable by scripts.
class Hidden : public gdx::Extension {
 public:
  std::int64_t answer() const { return 42; }
};

qgd_bool test_entry(qgd_get_proc_address_fn get_proc_address, qgd_library_ptr library,
                    qgd_initialization *init);

// Hook switches.
struct HookFaults {
  std::atomic<bool> scene_init_throws{false};
  std::atomic<bool> frame_throws{false};
  std::atomic<bool> startup_throws{false};
};
HookFaults &hook_faults();

// An engine with the test library loaded and initialized. One per test (per process).
class Harness {
 public:
  explicit Harness(qjhost::InitMode mode = qjhost::InitMode::Game);
  ~Harness();
  qjhost::Engine &engine() { return engine_; }
  // Prints whose text contains the fragment.
  std::size_t count_prints(std::string_view fragment) const {
    return engine_.prints_containing(fragment).size();
  }

 private:
  qjhost::Engine engine_;
};

// The id of a host value's object, as the binding names it.
inline gdx::ObjectId id_of(const qjhost::Value &value) {
  return gdx::ObjectId(value.object_id());
}

// Waits (without sleeping) until done() holds or 20 s pass.
bool wait_until(const std::function<bool()> &done);

}  // namespace bt
