#include "trace/class.h"

#include <utility>

#include "enums/values.h"
#include "gdx/instance.h"
#include "gdx/print.h"
#include "trace/sink.h"

namespace qj {

namespace {

// The "JobTrace" singleton: made when the class is registered, and registered with the engine
// unless another owner holds the name (the engine then refuses ours). Withdrawn when its object
// is deleted, else unregistered (only when it was ours) and freed when the class is
// unregistered. Main thread.
struct Singleton {
  gdx::Object object;
  bool registered = false;  // the engine's "JobTrace" is this object
};
Singleton g_singleton;

// The int a script passes for a kind: 0 to 2 are the kinds, anything else (negative values too,
// compared as unsigned) is ordinary work.
JobTraceKind kind_from_int(std::int64_t kind) {
  return static_cast<std::uint64_t>(kind) <= static_cast<std::uint64_t>(JobTraceKind::PROFILER)
             ? static_cast<JobTraceKind>(kind)
             : JobTraceKind::WORK;
}

void make_singleton() {
  const gdx::Object made = gdx::create<JobTrace>().to_object();
  if (made.is_null()) return;
  g_singleton.object = made;
  gdx::register_singleton(GDX_NAME("JobTrace"), made);
  g_singleton.registered = gdx::singleton_if_present(GDX_NAME("JobTrace")) == made;
}

// Forgets the singleton and unregisters it from the engine when the engine's is ours.
gdx::Object withdraw_singleton() {
  const Singleton withdrawn = std::exchange(g_singleton, Singleton());
  if (withdrawn.registered) gdx::unregister_singleton(GDX_NAME("JobTrace"));
  return withdrawn.object;
}

void free_singleton() {
  gdx::Object doomed = withdraw_singleton();
  if (!doomed.is_null()) doomed.destroy();  // releases the sink it still holds
}

}  // namespace

bool JobTrace::is_enabled() const {
  return Trace::enabled();
}

void JobTrace::set_enabled(bool enabled) {
  Trace::set_enabled(enabled);
}

gdx::Variant JobTrace::get_sink() const {
  // A plain object sink that has been freed reads as null.
  return sink_.to_object().is_null() ? gdx::Variant() : sink_;
}

void JobTrace::on_notification(std::int32_t what) {
  if (what == QGD_NOTIFICATION_PREDELETE && !g_singleton.object.is_null() && g_singleton.object.id() == id())
    withdraw_singleton();
}

// Registered unbound: it takes the object exclusively itself, so that the previous sink, which
// may be freed here and run script as it goes, is released after the bind.
void JobTrace::set_sink(gdx::Object sink) {
  // A JobTrace has methods of the sink's names and arguments that report to the sink again: as
  // its own sink every report would call itself.
  if (!sink.is_null() && gdx::find<JobTrace>(sink.id())) {
    GDX_ERROR("JobTrace: A JobTrace object cannot be the trace sink. The sink was left as it was.");
    return;
  }
  gdx::Variant previous;
  Trace::Removed uninstalled;
  {
    const gdx::ExclusiveBind<JobTrace> bind = gdx::find<JobTrace>(id()).exclusive("JobTrace.set_sink");
    if (!bind) return;
    uninstalled = sink.is_null() ? Trace::remove_sinks() : Trace::replace_script_sink(sink.id());
    previous = std::exchange(sink_, gdx::Variant(sink));
  }
  // The old field value goes first: the library uninstalls a sink before it lets go of it.
  previous = gdx::Variant();
  uninstalled = Trace::Removed();
}

std::int64_t JobTrace::begin(gdx::NotNull<gdx::Object> owner, gdx::StringName operation, std::int64_t kind,
                             std::int64_t correlation) const {
  // Checked here too, so that a switched-off trace does not pay for the operation's text.
  if (!Trace::enabled()) return 0;
  return Trace::begin(owner.get(), operation.utf8(), kind_from_int(kind), correlation);
}

void JobTrace::end(std::int64_t token) const {
  Trace::end(token);
}

void JobTrace::register_owner(gdx::NotNull<gdx::Object> owner, gdx::StringName label) const {
  Trace::register_owner(owner.get(), label.utf8());
}

void JobTrace::register_thread(gdx::StringName label) const {
  Trace::register_thread(label.utf8());
}

GDX_CLASS_NAMED(JobTraceSink, "JobTraceSink", "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("The base class for trace sinks written in GDScript.",
         "Extend it and define the four methods below: [JobTrace] calls them by name, from any thread, "
         "whenever the jobs system or a script reports a span or a name. [method begin] returns the token "
         "that names the span it opened (0 opens none), and the same token comes back in [method end].\n"
         "[codeblock]\n"
         "class_name SpanRecorder\n"
         "extends JobTraceSink\n"
         "\n"
         "func begin(owner: Object, operation: StringName, kind: int, correlation: int) -> int:\n"
         "\treturn 1\n"
         "\n"
         "func end(token: int) -> void:\n"
         "\tpass\n"
         "\n"
         "func register_owner(owner: Object, label: StringName) -> void:\n"
         "\tpass\n"
         "\n"
         "func register_thread(label: StringName) -> void:\n"
         "\tpass\n"
         "[/codeblock]\n"
         "[code]kind[/code] is a [enum JobTrace.Kind] value. A sink must be thread-safe, must never change "
         "job state, and must store [code]owner.get_instance_id()[/code] rather than the owner itself.");

GDX_CLASS_NAMED(JobTrace, "JobTrace", "Object", gdx::Level::Scene)
    .instantiable()
    .doc(
        "Optional diagnostics for the jobs system: timed spans of submission, execution, delivery, GPU work "
        "and shutdown.",
        "Tracing is off by default. A sink, usually a [JobTraceSink], receives the spans and the names of "
        "the objects and threads involved; it keeps the time and stores what it wants. Install the sink and "
        "switch tracing on before the first job is created:\n"
        "[codeblock]\n"
        "JobTrace.sink = SpanRecorder.new()\n"
        "JobTrace.enabled = true\n"
        "[/codeblock]\n"
        "Owners and threads are named when they come into being, so a sink installed later does not learn "
        "the earlier names. Keep the sink installed until every worker has shut down: executors call it from "
        "their own threads.\n"
        "Further [JobTrace] objects that a script makes act on the same switch and sink as the singleton and "
        "must be freed by that script.")
    .after_register(&make_singleton)
    .before_unregister(&free_singleton)
    .notification<&JobTrace::on_notification>()
    .method<&JobTrace::is_enabled>("is_enabled")
    .doc("Whether spans are recorded.")
    .method<&JobTrace::set_enabled>("set_enabled", {"enabled"})
    .doc("Switches tracing on or off for the whole process.")
    .method<&JobTrace::get_sink>("get_sink")
    .doc("The sink this object last installed.")
    .method<&JobTrace::set_sink>("set_sink", {"sink"})
    .unbound()
    .doc(
        "Installs the sink, or removes every sink with [code]null[/code]. A [JobTrace] object is refused "
        "with an error and the sink stays as it was.")
    .method<&JobTrace::begin>("begin", {"owner", "operation", "kind", "correlation"})
    .defaults(0, 0)
    .doc(
        "Opens a span on the calling thread and returns its token, or 0 when tracing is off (also without a "
        "sink, or when the sink opens none). [param kind] is a [enum Kind] value; any other value counts as "
        "[constant WORK]. [param correlation] lets the sink relate spans.")
    .method<&JobTrace::end>("end", {"token"})
    .doc("Closes the span that the token names. A token of 0 does nothing.")
    .method<&JobTrace::register_owner>("register_owner", {"owner", "label"})
    .doc("Names the owner for the installed sink.")
    .method<&JobTrace::register_thread>("register_thread", {"label"})
    .doc("Names the calling thread for the installed sink.")
    .property("enabled", "is_enabled", "set_enabled")
    .usage(QGD_USAGE_NONE)
    .doc_default(false)
    .doc(
        "Whether spans are recorded. Owner and thread names are registered whenever a sink is installed, "
        "even while this is false.")
    .property("sink", "get_sink", "set_sink")
    .typed<gdx::Object>()
    .usage(QGD_USAGE_NONE)
    .doc_default(nullptr)
    .doc("The object that receives spans, usually a [JobTraceSink]; [code]null[/code] removes it.");

}  // namespace qj
