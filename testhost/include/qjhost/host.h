// The simulated engine's harness: what tests, benchmarks and the demo use to drive an
// extension the way the engine and a script would. The engine side implements the C
// interface in binding/interface/qgd_interface.h; everything here is host-only C++.
//
// One Engine exists at a time in a process (the real engine is process-wide too); tests run one
// test case per process. Engine methods are for the thread that made the Engine (the "main
// thread") unless a line says otherwise; Value copies and script methods work on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qgd_interface.h"

namespace qjhost {

using ObjectId = std::uint64_t;
using Type = qgd_variant_type;

namespace detail {
struct HostState;
}

// A value as the engine holds it: the host's own Variant (24 bytes at the C boundary).
// Strings and names are values; Array and Dictionary share their store between copies, as the
// engine's do; an Object value holding a RefCounted object is a strong reference.
// Any thread may copy or destroy a Value; one shared Array or Dictionary must not be changed by
// two threads at once (as in the engine).
class Value {
 public:
  Value();  // nil
  Value(std::nullptr_t);
  Value(bool v);
  Value(int v);
  Value(std::int64_t v);
  Value(std::uint64_t v);  // stored as int
  Value(double v);
  Value(const char *text);  // String
  Value(std::string_view text);
  Value(const std::string &text);
  Value(const Value &other);
  Value(Value &&other) noexcept;
  Value &operator=(const Value &other);
  Value &operator=(Value &&other) noexcept;
  ~Value();

  static Value string_name(std::string_view text);
  static Value array();  // new empty Array
  static Value typed_array(Type type, std::string_view class_name = {});
  static Value dictionary();  // new empty Dictionary
  static Value vector3i(int x, int y, int z);
  static Value rid(std::uint64_t id);
  static Value packed_bytes(std::span<const std::uint8_t> bytes);

  Type type() const;
  bool is_nil() const { return type() == QGD_TYPE_NIL; }
  bool as_bool() const;
  std::int64_t as_int() const;  // int, or bool/float converted; 0 otherwise
  double as_float() const;
  std::string as_string() const;               // text of a String or StringName; str() of anything else
  ObjectId object_id() const;                  // id stored in an Object value, 0 otherwise (also once freed)
  bool object_alive() const;                   // an Object value whose object still exists
  std::vector<std::uint8_t> as_bytes() const;  // a PackedByteArray's bytes, empty otherwise

  // Array / Dictionary / packed arrays.
  std::size_t size() const;
  Value at(std::size_t index) const;           // Array element
  void push_back(const Value &element);        // Array append (typed arrays check the element)
  bool has(const Value &key) const;            // Dictionary key
  Value get(const Value &key) const;           // Dictionary value, nil when absent
  void set(const Value &key, const Value &v);  // Dictionary insert or replace
  std::vector<Value> keys() const;             // Dictionary keys in insertion order
  bool same_store(const Value &other) const;   // both share one Array or Dictionary store

  std::string to_string() const;  // as the engine's str() prints it
  // The engine's key rule (hash_compare, and a String matches a StringName of the same text).
  bool operator==(const Value &other) const;

  // The C boundary: the 24 bytes the extension sees.
  const void *raw() const { return storage_; }
  void *raw() { return storage_; }

 private:
  alignas(8) unsigned char storage_[QGD_VARIANT_SIZE];
};

// One engine error or warning print, captured for assertions (and echoed to stderr in the
// engine's terminal format).
struct Print {
  enum class Severity { Error, Warning, ScriptError };
  Severity severity = Severity::Error;
  std::string description;
  std::string message;  // empty unless a _with_message print was used
  std::string function;
  std::string file;
  int line = 0;
  // The text a terminal shows: the message, or the description when the message is empty.
  const std::string &text() const { return message.empty() ? description : message; }
};

// The arguments of a call into a script method or a host callable.
struct Call {
  Value self;  // the object the script is attached to (nil for callables)
  std::span<const Value> args;
};

// A script: a table of methods written in C++. Attached to an object, its methods are what
// Object.call and the engine's virtual dispatch try first, and what the extension finds with
// object_has_script_method. Methods may be called from any thread at once.
// A method named "_notification" receives every notification (one int argument); "_to_string"
// gives the object's text.
struct Script {
  std::string path = "res://test_script.gd";
  std::map<std::string, std::function<Value(const Call &)>, std::less<>> methods;
  std::vector<std::string> signals;  // script signals: they exist for connect and emit_signal
  // The script this one extends: method queries, calls and the method list resolve up the
  // chain, own methods first (as GDScript's base scripts do).
  std::shared_ptr<const Script> base;
  // Declared parameter counts, by method name: a call with another count fails as a GDScript
  // call does (TOO_MANY or TOO_FEW_ARGUMENTS) without running the method. Unlisted: any count.
  std::map<std::string, std::size_t, std::less<>> arg_counts;
};

struct CallResult {
  Value value;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  bool ok() const { return error.error == QGD_CALL_OK; }
};

// How the engine initializes the loaded extensions. A first load initializes every level from
// CORE up to the engine's, whatever minimum level the extension asks for (the engine honours
// that only when it reloads a library, which it does not here), and deinitialization goes down
// to CORE again.
enum class InitMode {
  Game,    // CORE, SERVERS, SCENE, each called
  Editor,  // as Game, then EDITOR; Engine.is_editor_hint() is true
  // The extension's minimum level honoured: its first call comes at that level (SCENE for a
  // library asking for SCENE), then the levels above up to SCENE; deinitialization calls only
  // those. The path a library must survive with its own catch-up steps.
  SceneFirst,
};

// Faults a test can switch on to see how the extension copes. Set them on the main thread
// before the code under test runs.
struct Faults {
  bool no_thread_class = false;  // ClassDB.instantiate("Thread") gives null (and prints)
  // Thread.start returns thread_start_error for the starts this picks; the index counts the
  // starts that passed start's own checks, from 0.
  std::function<bool(int index)> thread_start_fails;
  std::int64_t thread_start_error = 22;  // the error code it returns then
};

// The flags an extension class was registered with.
struct ClassFlags {
  bool is_virtual = false;
  bool is_abstract = false;
  bool is_exposed = false;
  bool is_runtime = false;
};

class Engine {
 public:
  Engine();
  ~Engine();  // shuts down and deinitializes what is still up, then checks for leaks and unwaited tasks
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  static Engine &current();  // the live Engine; aborts when none. Any thread.

  // --- loading and the engine's lifecycle -------------------------------------------------
  // Reads the .gdextension file (entry_symbol, compatibility_minimum, this platform's library
  // path with res:// mapped to project_dir), opens the library and runs its entry symbol.
  // A refused file, a missing library or symbol, or an entry returning false print an engine
  // error and return false; nothing of that library is initialized then.
  bool load_extension(const std::string &gdextension_path, const std::string &project_dir);
  // The same for a library linked into the calling program.
  bool load_entry(qgd_entry_fn entry);
  void initialize(InitMode mode = InitMode::Game);
  void deinitialize();  // reverse order of what was initialized
  bool initialized(qgd_init_level level) const;
  // Main-loop startup: the SceneTree exists, the extensions' startup callbacks run, then the
  // root (with whatever was added under it) enters the tree. frame() runs it when not yet done.
  // An extension initialized or loaded after startup gets its startup callback once all its
  // levels have initialized (at the end of initialize() or of the load), never earlier.
  void startup();
  // One frame: the process_frame signal, deferred flush, node process (INTERNAL_PROCESS,
  // PROCESS, _process) in tree order, deferred flush, the delete queue (queue_free), a flush,
  // the extensions' frame callbacks, then the frame counter goes up.
  void frame(double delta = 1.0 / 60.0);
  void frames(int count);
  // Runs frames until the predicate holds or the deadline passes; returns the predicate's value.
  bool frames_until(const std::function<bool()> &done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20));
  void flush_deferred();  // one MessageQueue flush now (calls queued during it run in it)
  void shutdown();        // tree finalize, then main-loop shutdown callbacks, then a flush
  std::uint64_t frame_count() const;

  // --- objects, as a script sees them ------------------------------------------------------
  Value instantiate(std::string_view class_name);  // ClassDB.instantiate
  CallResult call(const Value &target, std::string_view method, std::vector<Value> args = {});
  // call() that fails the current test when the call reports an error.
  Value call_ok(const Value &target, std::string_view method, std::vector<Value> args = {});
  // A static method, as a script calls one through ClassDB.class_call_static; call_ok's rule.
  Value call_static(std::string_view class_name, std::string_view method, std::vector<Value> args = {});
  // A pointer call of an extension method, as a C++ caller (another bound method) makes it: the
  // arguments are converted to the registered parameter types (defaults fill the missing ones)
  // and the method's ptrcall_func runs with storage of the return type. Wrong counts or a
  // method without ptrcall_func print an error.
  CallResult ptrcall(const Value &target, std::string_view method, std::vector<Value> args = {});
  // The same method reached as a typed script call reaches it (the engine's validated call):
  // arguments and the return slot are Variants of the registered types, and an Object return
  // only gets its id refreshed afterwards, no reference taken for it.
  CallResult validated_call(const Value &target, std::string_view method, std::vector<Value> args = {});
  Value get(const Value &object, std::string_view property);
  bool set(const Value &object, std::string_view property, const Value &value);
  void free(const Value &object);          // Object.free()
  Value singleton(std::string_view name);  // Engine.get_singleton (prints when absent)
  bool has_singleton(std::string_view name) const;
  void attach_script(const Value &object, std::shared_ptr<const Script> script);
  // A custom callable made by the host, as a script's lambda would be. Any thread may call it.
  Value callable(std::function<Value(const Call &)> fn, std::string_view name = "lambda");
  Value method_callable(const Value &object, std::string_view method);  // Callable(object, method)
  // Object.connect: the engine's Error (0 OK, 31 ERR_INVALID_PARAMETER).
  std::int64_t connect(const Value &object, std::string_view signal, const Value &callable,
                       std::int64_t flags = 0);
  Value object_by_id(ObjectId id) const;  // nil when gone. Any thread.
  // The instance binding slots the object holds, one per binding made for it (a lookup with
  // callbacks that finds none adds one, as in the engine).
  std::size_t instance_binding_slots(const Value &object) const;

  // --- the scene tree ----------------------------------------------------------------------
  Value root();  // the tree's root node (inside the tree once startup() has run)
  void add_child(const Value &parent, const Value &child);
  void remove_child(const Value &parent, const Value &child);

  // --- ClassDB queries (the same data ClassDB's script methods return) -----------------------
  bool class_exists(std::string_view name) const;
  std::string parent_class(std::string_view name) const;
  Value class_method_list(std::string_view name, bool no_inheritance = true) const;
  Value class_property_list(std::string_view name, bool no_inheritance = true) const;
  Value class_signal_list(std::string_view name, bool no_inheritance = true) const;
  std::vector<std::string> class_enum_constants(std::string_view cls, std::string_view enum_name) const;
  std::optional<std::int64_t> class_integer_constant(std::string_view cls, std::string_view name) const;
  std::string class_constant_enum(std::string_view cls, std::string_view constant) const;

  // --- what the extension reported ----------------------------------------------------------
  std::vector<Print> prints() const;  // any thread
  void clear_prints();
  // Prints whose text contains the fragment.
  std::vector<Print> prints_containing(std::string_view fragment) const;
  // The texts of those prints that have the severity, in order.
  std::vector<std::string> texts_containing(std::string_view fragment, Print::Severity severity) const;
  std::vector<std::string> docs() const;                // every class reference XML loaded, in load order
  std::vector<std::string> registered_classes() const;  // extension classes now registered
  std::optional<ClassFlags> class_flags(std::string_view name) const;  // nothing for unknown/native classes
  // Objects alive now that the engine does not own (singletons, the tree and its nodes are the
  // engine's), as "<Class#id>". The destructor warns as the engine does when any remain.
  std::vector<std::string> leaked_objects() const;
  // WorkerThreadPool tasks added and never waited for, so far. At destruction each one is
  // reported ("Task never waited: <description>") and fails the running test.
  std::size_t never_waited_tasks() const;
  // call_deferred calls queued so far whose callable the engine prints as that name (a custom
  // callable's name). Any thread.
  std::size_t deferred_calls(std::string_view callable_name) const;
  // The engine built without threads (as the web export is): WorkerThreadPool runs each task
  // inside add_task, which returns a completed task. Main thread, before the first task.
  void set_threadless_worker_pool(bool on);
  // The priority argument of every Thread.start that passed its own checks, in call order.
  // Any thread.
  std::vector<std::int64_t> thread_start_priorities() const;
  // What the last destroyed Engine found: objects leaked at exit and tasks never waited.
  static std::size_t last_leaked_objects();
  static std::size_t last_never_waited_tasks();

  Faults &faults();

  // --- services ------------------------------------------------------------------------------
  // Time.get_ticks_usec: microseconds since the Engine was made, until a test sets the clock;
  // from then on it stands still at the value set, and moves only when advanced. Any thread.
  void set_ticks_usec(std::uint64_t usec);
  void advance_ticks_usec(std::uint64_t usec);
  std::uint64_t ticks_usec() const;
  // A debugger attached: at the end of every frame the main thread reads every custom monitor
  // (Performance.get_custom_monitor), as the remote debugger's profiler does. The engine polls
  // at most once a second; every frame is the stricter test. Main thread.
  void set_debugger_polls_monitors(bool on);
  // Engine singletons whose object was freed while they stayed registered. The engine never
  // notices (Engine.get_singleton hands out the dead object); the host fails the test when such
  // an entry is read, and at its destruction.
  std::vector<std::string> singletons_on_freed_objects() const;

 private:
  std::unique_ptr<detail::HostState> state_;
};

}  // namespace qjhost
