// The "Performance" singleton's custom-monitor methods, with the engine's checks and texts. The
// engine calls a monitor's callable only from get_custom_monitor, which the remote debugger's
// profiler calls at the end of a frame on the main thread (see poll_custom_monitors).
#include <gtest/gtest.h>

#include <algorithm>

#include "base/prints.h"
#include "base/text.h"
#include "base/threads.h"
#include "callable/callable.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "classdb/natives.h"
#include "harness/host_state.h"
#include "object/calls.h"
#include "services/monitors.h"
#include "variant/convert.h"
#include "variant/packed_store.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "main/performance.cpp";

std::uint64_t now_usec() {
  HostState *h = host();
  return h ? h->clock.usec() : 0;
}

// The type is stored as given, with no check that it is one of the four MonitorType constants.
// Without a host the call does nothing and prints nothing, unlike remove and get, which then
// report the id as unknown.
Value add_custom_monitor(NativeCall &c) {
  HostState *h = host();
  if (!h) return Value();
  const Name id = to_name(c.arg(0));
  CustomMonitor monitor{id, c.arg(1), c.arg(2), to_int(c.arg(3))};
  // The monitor is moved from even when add() refuses it, so the error text uses the separate id
  // above.
  if (!h->monitors.add(std::move(monitor)))
    QJH_ERROR(cat("Custom monitor with id '", id.view(), "' already exists."), "add_custom_monitor", kFile);
  return Value();
}

Value remove_custom_monitor(NativeCall &c) {
  HostState *h = host();
  const Name id = to_name(c.arg(0));
  if (!h || !h->monitors.remove(id))
    QJH_ERROR(cat("Custom monitor with id '", id.view(), "' doesn't exist."), "remove_custom_monitor", kFile);
  return Value();
}

Value has_custom_monitor(NativeCall &c) {
  HostState *h = host();
  return Value(h && h->monitors.has(to_name(c.arg(0))));
}

// Calls the monitor's callable with its arguments on the calling thread, no lock held.
Value read_monitor(const CustomMonitor &monitor) {
  // All values are collected before a pointer to one is taken: a push_back that grows args moves
  // its elements and would leave earlier pointers dangling.
  std::vector<Value> args;
  for (std::size_t i = 0; i < monitor.arguments.size(); ++i) args.push_back(monitor.arguments.at(i));
  std::vector<const Value *> pointers;
  for (const Value &a : args) pointers.push_back(&a);
  Value ret;
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  // A value that isn't a Callable is never reinterpreted as one; a default CallableVal takes its
  // place and goes through the same call and error path.
  const CallableVal callable = monitor.callable.type() == QGD_TYPE_CALLABLE
                                   ? CallableVal::at(&rep(monitor.callable).u)
                                   : CallableVal();
  callable.call(pointers.data(), static_cast<std::int64_t>(pointers.size()), ret, error);
  if (error.error != QGD_CALL_OK) {
    QJH_ERROR(cat("Error calling from custom monitor '", monitor.id.view(), "' to callable: ",
                  callable_error_text(callable, pointers.data(), static_cast<std::int64_t>(pointers.size()),
                                      error)),
              "get_custom_monitor", kFile);
  }
  return ret;
}

Value get_custom_monitor(NativeCall &c) {
  HostState *h = host();
  const Name id = to_name(c.arg(0));
  CustomMonitor monitor;
  // find() hands over a copy, so the callable may remove this monitor or add others while it runs
  // without pulling the arguments from under read_monitor.
  if (!h || !h->monitors.find(id, monitor)) {
    QJH_ERROR(cat("Custom monitor with id '", id.view(), "' doesn't exist."), "get_custom_monitor", kFile);
    return Value();
  }
  return read_monitor(monitor);
}

Value get_custom_monitor_names(NativeCall &) {
  Value out = Value::typed_array(QGD_TYPE_STRING_NAME);
  if (HostState *h = host())
    for (const CustomMonitor &m : h->monitors.all()) out.push_back(Value::string_name(m.id.view()));
  return out;
}

// Lists the types in the same order as get_custom_monitor_names, so index i means the same monitor
// in both as long as the table doesn't change between the two calls.
Value get_custom_monitor_types(NativeCall &) {
  Value out = convert(Value(), QGD_TYPE_PACKED_INT32_ARRAY);
  HostState *h = host();
  if (!h) return out;
  const std::vector<CustomMonitor> all = h->monitors.all();
  if (all.empty()) return out;
  PackedStore &s = PackedVal::at(&rep(out).u).writable(QGD_TYPE_PACKED_INT32_ARRAY);
  for (const CustomMonitor &m : all) s.push_back(Value(m.type));
  return out;
}

Value get_monitor_modification_time(NativeCall &) {
  HostState *h = host();
  return Value(h ? h->monitors.modification_usec() : std::uint64_t{0});
}

}  // namespace

namespace {
// The engine's table has no lock: a use from another thread is a race there.
bool on_main_thread(const char *what) {
  // Records a test failure that doesn't end the test, then lets the caller back out with a neutral
  // result (0, false or an empty list) before it touches the table.
  if (is_main_thread()) return true;
  ADD_FAILURE() << "qjhost: Performance." << what
                << " was called off the main thread; the engine's custom-monitor table has no lock";
  return false;
}
}  // namespace

// Takes the larger of the clock and the last value plus one, so the time strictly grows. With the
// clock held at 500, the first three changes give 500, 501 and 502; once it reads 9000, the next
// gives 9000.
void CustomMonitors::touch() {
  modified_ = std::max(now_usec(), modified_ + 1);
}

std::uint64_t CustomMonitors::modification_usec() const {
  if (!on_main_thread("get_monitor_modification_time")) return 0;
  return modified_;
}

// Keeps ids unique, which find() and remove() rely on when they stop at the first match. A refused
// monitor leaves the modification time alone as well.
bool CustomMonitors::add(CustomMonitor monitor) {
  if (!on_main_thread("add_custom_monitor")) return false;
  if (std::any_of(monitors_.begin(), monitors_.end(),
                  [&](const CustomMonitor &m) { return m.id == monitor.id; }))
    return false;
  monitors_.push_back(std::move(monitor));
  touch();
  return true;
}

bool CustomMonitors::remove(Name id) {
  if (!on_main_thread("remove_custom_monitor")) return false;
  CustomMonitor removed;  // released once the table is consistent again
  auto it =
      std::find_if(monitors_.begin(), monitors_.end(), [&](const CustomMonitor &m) { return m.id == id; });
  if (it == monitors_.end()) return false;
  removed = std::move(*it);
  monitors_.erase(it);
  touch();
  return true;
}

bool CustomMonitors::has(Name id) const {
  if (!on_main_thread("has_custom_monitor")) return false;
  return std::any_of(monitors_.begin(), monitors_.end(), [&](const CustomMonitor &m) { return m.id == id; });
}

bool CustomMonitors::find(Name id, CustomMonitor &out) const {
  if (!on_main_thread("get_custom_monitor")) return false;
  for (const CustomMonitor &m : monitors_) {
    if (m.id == id) {
      out = m;
      return true;
    }
  }
  return false;
}

std::vector<CustomMonitor> CustomMonitors::all() const {
  if (!on_main_thread("get_custom_monitor_names/types")) return {};
  return monitors_;
}

// The swap empties the table first; the old entries die with gone at the return, so anything their
// release triggers finds no monitors. Unlike add() and remove(), it checks no thread and leaves
// the modification time as it is.
void CustomMonitors::clear() {
  std::vector<CustomMonitor> gone;
  gone.swap(monitors_);
}

void poll_custom_monitors(HostState &state) {
  // Goes through a copy, so a callable that adds or removes monitors can't invalidate the loop:
  // one removed midway is still called in this pass, one added waits for the next. Results are
  // dropped, but call errors are still printed.
  for (const CustomMonitor &monitor : state.monitors.all()) read_monitor(monitor);
}

// The two defaults belong to the last two parameters, so a call with just an id and a callable
// gets an empty argument array and type 0, MONITOR_TYPE_QUANTITY.
void define_performance_class() {
  ClassInfo &cls = classdb::define_native("Performance", "Object", nullptr, false);
  NativeClassBuilder(cls)
      .method("add_custom_monitor", &add_custom_monitor,
              {{"id", QGD_TYPE_STRING_NAME},
               {"callable", QGD_TYPE_CALLABLE},
               {"arguments", QGD_TYPE_ARRAY},
               enum_arg("type", "Performance.MonitorType")},
              QGD_TYPE_NIL, {Value::array(), Value(0)})
      .method("remove_custom_monitor", &remove_custom_monitor, {{"id", QGD_TYPE_STRING_NAME}})
      .method("has_custom_monitor", &has_custom_monitor, {{"id", QGD_TYPE_STRING_NAME}}, QGD_TYPE_BOOL)
      .method("get_custom_monitor", &get_custom_monitor, {{"id", QGD_TYPE_STRING_NAME}}, Ret::variant())
      .method("get_monitor_modification_time", &get_monitor_modification_time, {}, QGD_TYPE_INT)
      .method("get_custom_monitor_names", &get_custom_monitor_names, {}, Ret::array_of("StringName"))
      .method("get_custom_monitor_types", &get_custom_monitor_types, {}, QGD_TYPE_PACKED_INT32_ARRAY)
      .constant("MonitorType", "MONITOR_TYPE_QUANTITY", 0)
      .constant("MonitorType", "MONITOR_TYPE_MEMORY", 1)
      .constant("MonitorType", "MONITOR_TYPE_TIME", 2)
      .constant("MonitorType", "MONITOR_TYPE_PERCENTAGE", 3);
}

}  // namespace qjhost::detail
