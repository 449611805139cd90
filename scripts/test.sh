#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, checks that every tracked C++ file is formatted as
# .clang-format says (clang-format 14), then builds and runs every test in the normal,
# AddressSanitizer+UndefinedBehaviorSanitizer (Clang) and ThreadSanitizer builds, and then in the
# Windows build (MinGW-w64), whose tests run under Wine.
# QJ_PRESETS="default" limits the run to some of the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install_deps.sh
qj_install_deps

# The formatting check comes first: a file off the style fails the run before anything builds.
# clang-format -i on the files it names mends them.
echo "== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
echo "== formatting passed"

jobs=$(nproc)
for preset in ${QJ_PRESETS:-default asan tsan windows}; do
  echo "== ${preset} build"
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  echo "== ${preset} build passed in $((SECONDS - started)) s"
done
