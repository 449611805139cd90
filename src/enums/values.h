// The library's enumerations as C++ types. Every one crosses the engine boundary as an integer
// and is registered as class-scoped constants (Job.Status, JobQueue.Driver, ...).
// Plain values: usable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qj {

enum class JobStatus : std::uint8_t { WAITING = 0, QUEUED = 1, POSTED = 2, DISPATCHED = 3, COMPLETED = 4 };
enum class JobProcess : std::uint8_t { ONESHOT = 0, CONTINUOUS = 1 };
enum class JobKind : std::uint8_t { CPU = 0, RENDER = 1, COMPUTE = 2 };
enum class JobFallback : std::uint8_t { CONTEXT = 0, ERROR = 1, CPU_PATH = 2, REFUSE = 3 };
enum class JobFailure : std::uint8_t {
  NONE = 0,
  NO_DEVICE = 1,
  NO_CONTEXT = 2,
  CONTEXT_DISPOSED = 3,
  LANE_CLOSED = 4,
  SETUP_FAILED = 5,
  DISPATCH_FAILED = 6,
  WORK_FAILED = 7,
  REPORTED = 8,
};
enum class JobPriority : std::uint8_t { LOW = 0, NORMAL = 1, HIGH = 2 };
enum class JobDriverKind : std::uint8_t {
  GODOT_THREADS = 0,
  NATIVE_THREADS = 1,
  WORKER_THREAD_POOL = 2,
  MAIN_THREAD = 3,
  CUSTOM = 4,
  MANUAL = 5,
};
enum class JobTraceKind : std::uint8_t { WORK = 0, WAIT = 1, PROFILER = 2 };

// One constant as scripts see it.
struct EnumConstant {
  std::string_view name;     // script constant, e.g. "LOW"
  std::string_view display;  // editor hint name, e.g. "Low" (empty where the enum has none)
};

// What the engine side needs of each enum: its type name (used in conversion errors), where
// scripts see it, its constants in value order (values are 0..n-1), and whether scripts pass it in.
template <class E>
struct EnumInfo;

#define QJ_ENUM_INFO(Type, Class, Enum, Input, ...)                               \
  template <>                                                                     \
  struct EnumInfo<Type> {                                                         \
    static constexpr std::string_view type_name = #Type;                          \
    static constexpr std::string_view owner_class = Class;                        \
    static constexpr std::string_view enum_name = Enum;                           \
    static constexpr bool scripts_pass_in = Input;                                \
    static constexpr auto constants = std::to_array<EnumConstant>({__VA_ARGS__}); \
  }

QJ_ENUM_INFO(JobStatus, "Job", "Status", false, {"WAITING", "Waiting"}, {"QUEUED", "Queued"},
             {"POSTED", "Posted"}, {"DISPATCHED", "Dispatched"}, {"COMPLETED", "Completed"});
QJ_ENUM_INFO(JobProcess, "Job", "Process", true, {"ONESHOT", "Oneshot"}, {"CONTINUOUS", "Continuous"});
QJ_ENUM_INFO(JobKind, "Job", "Kind", true, {"CPU", "Cpu"}, {"RENDER", "Render"}, {"COMPUTE", "Compute"});
QJ_ENUM_INFO(JobFallback, "Job", "Fallback", true, {"CONTEXT", "Context"}, {"ERROR", "Error"},
             {"CPU_PATH", "CpuPath"}, {"REFUSE", "Refuse"});
QJ_ENUM_INFO(JobFailure, "Job", "Failure", false, {"NONE", "None"}, {"NO_DEVICE", "NoDevice"},
             {"NO_CONTEXT", "NoContext"}, {"CONTEXT_DISPOSED", "ContextDisposed"},
             {"LANE_CLOSED", "LaneClosed"}, {"SETUP_FAILED", "SetupFailed"},
             {"DISPATCH_FAILED", "DispatchFailed"}, {"WORK_FAILED", "WorkFailed"}, {"REPORTED", "Reported"});
QJ_ENUM_INFO(JobPriority, "JobQueue", "Priority", true, {"LOW", "Low"}, {"NORMAL", "Normal"},
             {"HIGH", "High"});
QJ_ENUM_INFO(JobDriverKind, "JobQueue", "Driver", true, {"GODOT_THREADS", "GodotThreads"},
             {"NATIVE_THREADS", "NativeThreads"}, {"WORKER_THREAD_POOL", "WorkerThreadPool"},
             {"MAIN_THREAD", "MainThread"}, {"CUSTOM", "Custom"}, {"MANUAL", "Manual"});
// No property or argument has this type, so it has no display names.
QJ_ENUM_INFO(JobTraceKind, "JobTrace", "Kind", false, {"WORK", ""}, {"WAIT", ""}, {"PROFILER", ""});

#undef QJ_ENUM_INFO

template <class E>
constexpr std::int64_t to_int(E value) {
  return static_cast<std::int64_t>(value);
}

// The constant with that integer value, or none for any other integer (negative ones too).
template <class E>
constexpr std::optional<E> enum_from_int(std::int64_t value) {
  if (value < 0 || value >= static_cast<std::int64_t>(EnumInfo<E>::constants.size())) return std::nullopt;
  return static_cast<E>(value);
}

template <class E>
constexpr std::string_view display_name(E value) {
  return EnumInfo<E>::constants[static_cast<std::size_t>(value)].display;
}

}  // namespace qj
