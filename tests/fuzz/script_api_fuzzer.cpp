// Bad input through the whole script API: each input becomes a sequence of calls by name, as a
// script makes them, on every class the library registers and on its singletons, with
// arguments of every kind (null, wrong types, freed objects, huge and negative integers, NaN,
// empty and very long strings, nested arrays, dictionaries that hold themselves, callables that
// answer with any of these), from the main thread and from other threads. Every call must end
// with the engine's error or a value: a crash, a sanitizer report or a hang fails the run.
//
// The classes, their methods and properties come from the engine's ClassDB, so a class or a
// method the library adds is fuzzed with no change here; kSingletons lists the singletons.
//
// One engine serves the whole run (the engine is process-wide); every input starts from the
// same state and releases what it made before it returns.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/entry.h"
#include "qjhost/host.h"
#include "qjhost/rendering.h"

namespace {

using qjhost::Call;
using qjhost::Value;

const char *const kSingletons[] = {"JobTrace", "Jobs"};
// Engine classes whose objects a script may pass where the library wants its own.
const char *const kForeignClasses[] = {"Object", "Node", "RefCounted"};

constexpr int kMaxDepth = 3;
constexpr std::size_t kMaxOps = 48;
constexpr std::size_t kPoolSize = 24;

struct Method {
  std::string cls;
  std::string name;
  std::size_t args = 0;
  bool is_static = false;
};

struct Registry {
  std::vector<std::string> classes;  // instantiable by name
  std::vector<Method> methods;
  std::vector<std::pair<std::string, std::string>> properties;  // class, property
};

qjhost::Engine *engine = nullptr;
Registry registry;

void start_engine() {
  setenv("QJHOST_QUIET", "1", 0);  // the engine's prints are what the inputs cause on purpose
  engine = new qjhost::Engine();   // lives as long as the process, as the engine does
  qjhost::rendering::set_mode(qjhost::rendering::Mode::Device);
  engine->load_entry(&quelt_jobs_library_init);
  engine->initialize();
  engine->startup();
  for (const std::string &cls : engine->registered_classes()) {
    registry.classes.push_back(cls);
    const Value methods = engine->class_method_list(cls, true);
    for (std::size_t i = 0; i < methods.size(); ++i) {
      const Value m = methods.at(i);
      registry.methods.push_back(Method{cls, m.get(Value("name")).as_string(), m.get(Value("args")).size(),
                                        (m.get(Value("flags")).as_int() & 32) != 0});
    }
    const Value properties = engine->class_property_list(cls, true);
    for (std::size_t i = 0; i < properties.size(); ++i)
      registry.properties.emplace_back(cls, properties.at(i).get(Value("name")).as_string());
  }
  for (const char *cls : kForeignClasses) registry.classes.emplace_back(cls);
}

// What one input made: objects the calls may use, and what must be undone before it returns.
class Session {
 public:
  explicit Session(FuzzedDataProvider &in) : in_(in) {
    for (const char *name : kSingletons)
      if (engine->has_singleton(name)) singletons_.push_back(engine->singleton(name));
  }

  void run() {
    for (std::size_t op = 0; op < kMaxOps && in_.remaining_bytes() > 0; ++op) step();
    finish();
  }

 private:
  void step() {
    switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
      case 1:
      case 2:
        call_method(false);
        break;
      case 3:
        call_method(true);  // on the wrong object
        break;
      case 4:
        make_object();
        break;
      case 5:
        set_property();
        break;
      case 6:
        if (!pool_.empty()) pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(pick(pool_.size())));
        break;
      case 7:
        engine->frame();
        break;
      case 8:
        engine->flush_deferred();
        break;
      case 9:
        free_object();
        break;
      case 10:
        call_on_thread(false);
        break;
      default:
        call_on_thread(true);  // left running while the main thread goes on
        break;
    }
  }

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : in_.ConsumeIntegralInRange<std::size_t>(0, n - 1); }

  Value object() {
    const std::size_t n = pool_.size() + singletons_.size() + freed_.size();
    if (n == 0) return Value();
    std::size_t i = pick(n);
    if (i < pool_.size()) return pool_[i];
    i -= pool_.size();
    if (i < singletons_.size()) return singletons_[i];
    return freed_[i - singletons_.size()];
  }

  void make_object() {
    if (pool_.size() >= kPoolSize) return;
    const std::string &cls = registry.classes[pick(registry.classes.size())];
    Value made = engine->instantiate(cls);
    if (!made.is_nil()) pool_.push_back(made);
  }

  // Frees a non-RefCounted object (a Node or an Object); the value stays as a freed object.
  void free_object() {
    Value made = engine->instantiate(in_.ConsumeBool() ? "Node" : "Object");
    if (made.is_nil()) return;
    engine->free(made);
    freed_.push_back(made);
  }

  Value string() {
    switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        return Value("");
      case 1:
        return Value(std::string(in_.ConsumeIntegralInRange<std::size_t>(1, 1 << 17), 'x'));
      case 2:
        return Value::string_name(in_.ConsumeRandomLengthString(16));
      default:
        return Value(in_.ConsumeRandomLengthString(32));
    }
  }

  Value number() {
    switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        return Value(std::numeric_limits<std::int64_t>::max());
      case 1:
        return Value(std::numeric_limits<std::int64_t>::min());
      case 2:
        return Value(static_cast<std::int64_t>(-1));
      case 3:
        return Value(std::nan(""));
      case 4:
        return Value(std::numeric_limits<double>::infinity());
      case 5:
        return Value(-1e300);
      case 6:
        return Value(in_.ConsumeFloatingPoint<double>());
      case 7:
        return Value(static_cast<std::int64_t>(1) << 31);
      default:
        return Value(in_.ConsumeIntegralInRange<std::int64_t>(-4, 8));
    }
  }

  // A callable as a script's lambda: it answers with a value made now, or calls a method by name
  // on an object made now, on whatever thread runs it.
  Value callable(int depth) {
    if (in_.ConsumeBool()) {
      auto answer = std::make_shared<Value>(argument(depth + 1));
      return engine->callable([answer](const Call &) { return *answer; }, "fuzz_answer");
    }
    // The target by id, as a script's weak reference: a job whose workload calls the job makes no
    // reference cycle.
    const qjhost::ObjectId target = object().object_id();
    const Method &m = registry.methods[pick(registry.methods.size())];
    auto args = std::make_shared<std::vector<Value>>();
    for (std::size_t i = 0, n = pick(m.args + 2); i < n; ++i) args->push_back(argument(depth + 1));
    const std::string name = m.name;
    return engine->callable(
        [target, name, args](const Call &) {
          qjhost::Engine &e = qjhost::Engine::current();
          return e.call(e.object_by_id(target), name, *args).value;
        },
        "fuzz_call");
  }

  // Dictionary keys hold no container (the host hashes keys without the engine's recursion
  // limit) and no long string.
  Value key() {
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return number();
      case 1:
        return object();
      default:
        return Value(in_.ConsumeRandomLengthString(16));
    }
  }

  Value argument(int depth = 0) {
    switch (in_.ConsumeIntegralInRange<int>(0, 13)) {
      case 0:
        return Value();
      case 1:
        return Value(in_.ConsumeBool());
      case 2:
      case 3:
        return number();
      case 4:
        return string();
      case 5:
      case 6:
        return object();
      case 7: {
        Value a = Value::array();
        if (depth < kMaxDepth)
          for (std::size_t i = 0, n = pick(4); i < n; ++i) a.push_back(argument(depth + 1));
        return a;
      }
      case 8: {
        Value d = Value::dictionary();
        // One that holds itself holds nothing big besides: its text repeats at every level the
        // engine's str() descends to, so a container or a long string in it makes the text huge.
        const bool holds_itself = depth < kMaxDepth && in_.ConsumeBool();
        if (depth < kMaxDepth)
          for (std::size_t i = 0, n = pick(4); i < n; ++i)
            d.set(key(), holds_itself ? Value(in_.ConsumeIntegral<std::int32_t>()) : argument(depth + 1));
        if (holds_itself) {
          d.set(Value("self"), d);  // the cycle is broken in finish()
          cycles_.push_back(d);
        }
        return d;
      }
      case 9:
        return depth < kMaxDepth ? callable(depth) : Value();
      case 10:
        return Value::vector3i(static_cast<int>(in_.ConsumeIntegral<std::int32_t>()), -1, 0);
      case 11:
        return Value::rid(in_.ConsumeIntegral<std::uint64_t>());
      case 12: {
        const std::vector<std::uint8_t> bytes = in_.ConsumeBytes<std::uint8_t>(pick(64));
        return Value::packed_bytes(bytes);
      }
      default:
        return Value::typed_array(QGD_TYPE_OBJECT, "Job");
    }
  }

  std::vector<Value> arguments(const Method &m) {
    std::vector<Value> args;
    // Mostly the declared count; sometimes fewer or more.
    std::size_t n = m.args;
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) n = pick(m.args + 3);
    for (std::size_t i = 0; i < n; ++i) args.push_back(argument());
    return args;
  }

  // A call of a registered method; on an object of its class unless wrong_object.
  struct Planned {
    Value target;
    std::string method;
    std::vector<Value> args;
  };
  Planned plan(bool wrong_object) {
    const Method &m = registry.methods[pick(registry.methods.size())];
    Planned p;
    std::vector<Value> args = arguments(m);
    if (m.is_static) {
      p.target = engine->singleton("ClassDB");
      p.method = "class_call_static";
      p.args = {Value(m.cls), Value::string_name(m.name)};
      p.args.insert(p.args.end(), args.begin(), args.end());
      return p;
    }
    p.method = m.name;
    p.args = std::move(args);
    if (wrong_object) {
      p.target = object();
      return p;
    }
    for (const Value &o : pool_)
      if (engine->call(o, "is_class", {Value(m.cls)}).value.as_bool()) p.target = o;
    for (const Value &o : singletons_)
      if (engine->call(o, "is_class", {Value(m.cls)}).value.as_bool()) p.target = o;
    if (p.target.is_nil()) {
      p.target = engine->instantiate(m.cls);
      if (!p.target.is_nil() && pool_.size() < kPoolSize) pool_.push_back(p.target);
    }
    return p;
  }

  // A call as a typed script makes it (validated), or as a C++ caller does (pointer call), or by
  // name.
  void call_method(bool wrong_object) {
    const int way = in_.ConsumeIntegralInRange<int>(0, 3);
    Planned p = plan(wrong_object);
    if (p.target.is_nil() && !wrong_object) return;
    const qjhost::CallResult r = way == 1   ? engine->validated_call(p.target, p.method, std::move(p.args))
                                 : way == 2 ? engine->ptrcall(p.target, p.method, std::move(p.args))
                                            : engine->call(p.target, p.method, std::move(p.args));
    // Objects a call hands back may be used by the next calls.
    if (r.value.type() == QGD_TYPE_OBJECT && r.value.object_alive() && pool_.size() < kPoolSize)
      pool_.push_back(r.value);
  }

  void set_property() {
    if (registry.properties.empty()) return;
    const auto &[cls, name] = registry.properties[pick(registry.properties.size())];
    const Value target = in_.ConsumeBool() ? object() : engine->instantiate(cls);
    if (target.is_nil()) return;
    if (in_.ConsumeBool()) {
      engine->set(target, name, argument());
    } else {
      engine->get(target, name);
    }
  }

  void call_on_thread(bool detach_until_finish) {
    std::vector<Planned> calls;
    for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) {
      Planned p = plan(in_.ConsumeIntegralInRange<int>(0, 3) == 0);
      if (!p.target.is_nil()) calls.push_back(std::move(p));
    }
    std::thread t([calls = std::move(calls)]() mutable {
      for (Planned &p : calls) qjhost::Engine::current().call(p.target, p.method, std::move(p.args));
    });
    if (detach_until_finish) {
      threads_.push_back(std::move(t));
    } else {
      t.join();
    }
  }

  // Back to the state every input starts from.
  void finish() {
    for (std::thread &t : threads_) t.join();
    threads_.clear();
    const Value trace = engine->singleton("JobTrace");
    engine->call(trace, "set_sink", {Value()});
    engine->call(trace, "set_enabled", {Value(false)});
    for (Value &o : pool_) {
      if (!o.object_alive()) continue;
      // Queues, workers and contexts stop as their owners would stop them.
      for (const char *stop : {"shutdown", "dispose"})
        if (engine->call(o, "has_method", {Value::string_name(stop)}).value.as_bool()) engine->call(o, stop);
      if (!engine->call(o, "is_class", {Value("RefCounted")}).value.as_bool()) engine->free(o);
    }
    pool_.clear();
    for (Value &d : cycles_) d.set(Value("self"), Value());
    cycles_.clear();
    engine->frames(2);
    engine->clear_prints();
  }

  FuzzedDataProvider &in_;
  std::vector<Value> pool_;
  std::vector<Value> singletons_;
  std::vector<Value> freed_;
  std::vector<Value> cycles_;
  std::vector<std::thread> threads_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (!engine) start_engine();
  FuzzedDataProvider in(data, size);
  Session(in).run();
  return 0;
}
