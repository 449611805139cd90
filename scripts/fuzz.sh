#!/usr/bin/env bash
# Runs the script-API fuzzer longer than CI does, in the Clang ASan+UBSan build:
# scripts/fuzz.sh [seconds] [extra libFuzzer flags...] (default 3600 s; -jobs=N -workers=N runs
# several at once). New inputs collect in build/asan/tests/fuzz/corpus; a crash leaves its input
# in the current folder (run it again with: build/asan/tests/fuzz/script_api_fuzzer <file>).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan -j 6 --target script_api_fuzzer
seconds=${1:-3600}
shift || true
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QJHOST_QUIET=1
build/asan/tests/fuzz/script_api_fuzzer -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -detect_leaks=0 \
  "$@" build/asan/tests/fuzz/corpus tests/fuzz/corpus
