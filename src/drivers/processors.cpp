/*
 * Counts the processors in this process's affinity mask, falling back to the standard library's
 * figure and then to 1.
 */
#include "drivers/processors.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include <bit>
#include <thread>

namespace qj {

namespace {

// Zero means the query failed and sends available_processors to its fallback.
std::uint64_t affinity_count() {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  // One set bit is one processor: a mask of 0b1011 gives 3.
  return static_cast<std::uint64_t>(std::popcount(static_cast<std::uint64_t>(process)));
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return static_cast<std::uint64_t>(CPU_COUNT(&set));
#endif
}

}  // namespace

std::uint64_t available_processors() {
  if (const std::uint64_t count = affinity_count(); count > 0) return count;
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace qj
