// The randomized soak, in shards that ctest runs side by side. QJ_SOAK_JOBS sets the jobs of the
// whole run (split over the shards), QJ_SOAK_SEED replays one; scripts/soak.sh runs it bigger.
#include <gtest/gtest.h>

#include <cstdio>

#include "lib/entry.h"
#include "soak/soak_fixture.h"
#include "soak/soak_host.h"

namespace qj::soak {
namespace {

constexpr std::int64_t kShards = 4;

class SoakShard : public SoakHost, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(SoakShard, EveryCycleEndsOnceAndTheHostEndsClean) {
  SoakOptions options;
  options.seed = soak_seed_from_env(static_cast<std::uint64_t>(GetParam()));
  options.jobs = std::max<std::int64_t>(1, soak_jobs_from_env(QJ_SOAK_DEFAULT_JOBS) / kShards);
  std::printf("soak: seed %llu, %lld jobs\n", static_cast<unsigned long long>(options.seed),
              static_cast<long long>(options.jobs));
  {
    Soak soak(engine, options);
    soak.run();
    std::printf("soak: %lld steps, %lld jobs made, %lld finalizations, %lld compute readbacks\n",
                static_cast<long long>(soak.steps()), static_cast<long long>(soak.jobs_made()),
                static_cast<long long>(soak.finalizations()), static_cast<long long>(soak.computed()));
    EXPECT_GT(soak.computed(), 0) << "no compute job ran a full cycle";
  }
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(Shards, SoakShard, ::testing::Range<std::int64_t>(0, kShards));

}  // namespace
}  // namespace qj::soak
