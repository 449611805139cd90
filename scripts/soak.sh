#!/usr/bin/env bash
# Runs the randomized soak bigger than CI does, in the normal build: scripts/soak.sh [jobs] [seed]
# (default 1000000 jobs, split over the shards, which run side by side; a seed replays a run).
# QJ_PRESET=asan (or tsan) runs it in a sanitizer build instead.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${QJ_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j 6 --target soak_tests
export QJ_SOAK_JOBS=${1:-1000000}
if [[ $# -ge 2 ]]; then export QJ_SOAK_SEED=$2; fi
ctest --preset "$preset" -R 'SoakShard' -j 4 --timeout 0
