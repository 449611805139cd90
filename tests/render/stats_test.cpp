// JobLaneStats as scripts use it: fields, merging and its refusals, and merges that cross.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "render/render_fixture.h"

namespace qj {
namespace {

using render_test::RenderTest;
using render_test::Value;

// The order matters in three ways: the columns of FieldValues follow it, the merge table is
// written in it, and the last test expects the properties to be registered in it. Index 3, the
// peak, is the one field that merges by maximum and not by sum.
constexpr std::array<const char *, 7> kFields{
    "lanes", "pending", "busy_usec", "sync_wait_peak_usec", "owned_rids", "cached_pipelines", "errors"};
using FieldValues = std::array<std::int64_t, 7>;

class LaneStatsTest : public RenderTest {
 protected:
  // Writes through the script properties, and read() gets the values back the same way, so each
  // test also passes through the setters and getters.
  Value snapshot(const FieldValues &values) {
    const Value stats = engine.instantiate("JobLaneStats");
    for (std::size_t i = 0; i < kFields.size(); ++i) engine.set(stats, kFields[i], Value(values[i]));
    return stats;
  }
  FieldValues read(const Value &stats) {
    FieldValues out{};
    for (std::size_t i = 0; i < kFields.size(); ++i) out[i] = engine.get(stats, kFields[i]).as_int();
    return out;
  }
};

TEST_F(LaneStatsTest, ANewSnapshotReadsZeroEverywhere) {
  EXPECT_EQ(read(engine.instantiate("JobLaneStats")), (FieldValues{0, 0, 0, 0, 0, 0, 0}));
}

// One row of the merge table: into is merged with other and must then equal expected. The name
// becomes part of the test's name, so it may hold only letters and digits.
struct MergeCase {
  const char *name;
  FieldValues into, other, expected;
};

// googletest finds this by argument-dependent lookup and prints the row's name on failure; without
// it the struct would be shown as raw bytes.
void PrintTo(const MergeCase &c, std::ostream *out) {
  *out << c.name;
}

class LaneStatsMerge : public LaneStatsTest, public ::testing::WithParamInterface<MergeCase> {};

// In the row "Sums", busy_usec gives 50 + 100 = 150, while the peak gives the larger of 70 and 40,
// so 70 and not 110.
TEST_P(LaneStatsMerge, AddsFieldByFieldAndKeepsTheLargerPeak) {
  const Value into = snapshot(GetParam().into);
  const Value other = snapshot(GetParam().other);
  engine.call_ok(into, "merge", {other});
  EXPECT_EQ(read(into), GetParam().expected);
  EXPECT_EQ(read(other), GetParam().other) << "the other snapshot is only read";
}

// The limits drive the wrapping row: kMax + 1 becomes kMin, kMin - 1 becomes kMax, and kMax + kMax
// is 2^64 - 2, which reads as -2 in a signed 64-bit integer.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Table, LaneStatsMerge,
    ::testing::Values(
        MergeCase{"Sums", {2, 1, 50, 70, 0, 2, 5}, {1, 2, 100, 40, 3, 1, 0}, {3, 3, 150, 70, 3, 3, 5}},
        MergeCase{"NegativePeaksKeepTheOneCloserToZero",
                  {0, 0, 0, -30, 0, 0, 0},
                  {0, 0, 0, -10, 0, 0, 0},
                  {0, 0, 0, -10, 0, 0, 0}},
        MergeCase{"ANegativePeakNeverReplacesAPositiveOne",
                  {0, 0, 0, 5, 0, 0, 0},
                  {0, 0, 0, -1, 0, 0, 0},
                  {0, 0, 0, 5, 0, 0, 0}},
        MergeCase{"NegativeValuesAddAsTheyAre",
                  {-4, 0, 0, 0, 0, 0, 1},
                  {1, -2, 0, 0, 0, 0, -3},
                  {-3, -2, 0, 0, 0, 0, -2}},
        // Additions wrap as 64-bit unsigned arithmetic, never as signed overflow.
        MergeCase{"AdditionsWrap",
                  {kMax, kMin, 0, 0, 0, 0, kMax},
                  {1, -1, 0, 0, 0, 0, kMax},
                  {kMin, kMax, 0, 0, 0, 0, -2}}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return info.param.name; });

TEST_F(LaneStatsTest, MergingWithItselfOrNullIsRefusedAndChangesNothing) {
  // Seven different non-zero values, so a doubled, cleared or swapped field would show in the
  // comparison at the end.
  const Value stats = snapshot({1, 2, 3, 4, 5, 6, 7});
  engine.call(stats, "merge", {stats});
  EXPECT_EQ(errors_containing("JobLaneStats: A snapshot cannot be merged with itself.").size(), 1u);
  // A nil argument must leave the snapshot untouched, just as merging with itself does.
  engine.call(stats, "merge", {Value()});
  EXPECT_EQ(read(stats), (FieldValues{1, 2, 3, 4, 5, 6, 7}));
}

// Each merge binds the other snapshot and then its own, one at a time: two threads merging each
// other at once never wait for each other's bind.
TEST_F(LaneStatsTest, TwoThreadsMergingEachOtherDoNotDeadlock) {
  const Value a = snapshot({1, 0, 0, 0, 0, 0, 0});
  const Value b = snapshot({1, 0, 0, 0, 0, 0, 0});
  // With strictly alternating merges the values run 2, 3, 5, 8 and so on, and the 60th is about 4
  // * 10^12.
  constexpr int kRounds = 30;  // the sums grow like Fibonacci numbers: 60 merges stay far below 2^63
  std::thread ab([&] {
    for (int i = 0; i < kRounds; ++i) engine.call(a, "merge", {b});
  });
  std::thread ba([&] {
    for (int i = 0; i < kRounds; ++i) engine.call(b, "merge", {a});
  });
  ab.join();
  ba.join();
  // Each merge adds at least 1, but the totals depend on how the threads interleave, so only
  // growth can be checked. Reaching this point at all shows that neither thread got stuck.
  EXPECT_GT(engine.get(a, "lanes").as_int(), 1);
  EXPECT_GT(engine.get(b, "lanes").as_int(), 1);
}

TEST_F(LaneStatsTest, PropertiesAreIntsWithoutUsageAndMergeIsNotConst) {
  const Value properties = engine.class_property_list("JobLaneStats");
  // The sizes must match before the loop indexes both lists by the same i; this also rules out
  // extra properties.
  ASSERT_EQ(properties.size(), kFields.size());
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    EXPECT_EQ(properties.at(i).get("name").as_string(), kFields[i]);
    EXPECT_EQ(properties.at(i).get("type").as_int(), QGD_TYPE_INT);
    EXPECT_EQ(properties.at(i).get("usage").as_int(), QGD_USAGE_NONE);
  }
  const Value methods = engine.class_method_list("JobLaneStats");
  for (std::size_t i = 0; i < methods.size(); ++i) {
    if (methods.at(i).get("name").as_string() == "merge") {
      // merge changes the object it is called on, so it must be registered without the const flag.
      EXPECT_EQ(methods.at(i).get("flags").as_int(), QGD_METHOD_FLAG_NORMAL);
    }
  }
}

}  // namespace
}  // namespace qj
