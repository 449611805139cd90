// The binding numbers of a uniform set and the check of workgroup counts against device limits.
#include <gtest/gtest.h>

#include <limits>

#include "core/bindings.h"
#include "core/workgroups.h"

namespace qj {
namespace {

// Both tests walk a table of cases: key lists go through UniformBindings::assign and must yield
// the whole expected list, while counts per axis go through Workgroups::check and must yield the
// exact error text or no error.
UniformKey automatic() {
  return UniformKey{};
}
UniformKey explicit_key(std::uint32_t binding) {
  return UniformKey{binding};
}

TEST(UniformBindings, AutomaticKeysTakeTheLowestNumbersNoExplicitKeyUses) {
  struct Case {
    const char *what;
    std::vector<UniformKey> keys;
    std::vector<std::uint32_t> bindings;
  };
  // Numbers held by explicit keys are off limits to automatic ones even when the explicit key
  // comes later: in the first case 0 and 2 are taken, so a, b and c get 1, 3 and 4. Results keep
  // the order of the keys.
  const std::vector<Case> cases = {
      {"a, 0, b, 2, c",
       {automatic(), explicit_key(0), automatic(), explicit_key(2), automatic()},
       {1, 0, 3, 2, 4}},
      {"0, 1", {explicit_key(0), explicit_key(1)}, {0, 1}},
      {"x, y", {automatic(), automatic()}, {0, 1}},
      {"1, y", {explicit_key(1), automatic()}, {1, 0}},
      {"none", {}, {}},
      {"the largest number, then one automatic",
       {explicit_key(std::numeric_limits<std::uint32_t>::max()), automatic()},
       {std::numeric_limits<std::uint32_t>::max(), 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UniformBindings::assign(c.keys), c.bindings);
  }
}

TEST(Workgroups, ACountRunsFromOneToItsAxissLimit) {
  struct Case {
    std::array<std::int32_t, 3> counts;
    std::array<std::uint64_t, 3> limits;
    std::string error;  // "" when valid
  };
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  // The first bad axis is the one reported, so {-5, 0, 0} names x alone. The -1 against kHuge
  // catches an unsigned comparison: converted to 64 bits unsigned, -1 equals that limit and would
  // pass.
  const std::vector<Case> cases = {
      {{1, 1, 1}, {1, 1, 1}, ""},
      {{0, 1, 1}, {8, 8, 8}, "0 workgroups on x, where the device runs 1 to 8"},
      {{8, 9, 1}, {8, 8, 8}, "9 workgroups on y, where the device runs 1 to 8"},
      {{1, 1, -1}, {8, 8, kHuge}, "-1 workgroups on z, where the device runs 1 to 18446744073709551615"},
      {{std::numeric_limits<std::int32_t>::max(), 1, 1}, {kHuge, 1, 1}, ""},
      {{-5, 0, 0}, {8, 8, 8}, "-5 workgroups on x, where the device runs 1 to 8"},
      {{1, 1, 1}, {0, 1, 1}, "1 workgroups on x, where the device runs 1 to 0"},
  };
  for (const Case &c : cases) {
    const std::optional<GroupSizeError> error = Workgroups::check(c.counts, c.limits);
    EXPECT_EQ(error ? error->text() : "", c.error);
  }
}

}  // namespace
}  // namespace qj
