#!/usr/bin/env bash
# Builds the library and runs the demo: the library loaded into the simulated engine, driven
# the way a script would drive it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install_deps.sh
qj_install_deps
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQJ_BUILD_TESTS=OFF -DQJ_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo --target qj_demo qj_render_demo qj_jobs_demo -j "$(nproc)"
QJHOST_QUIET=1 ./build/demo/demo/qj_demo
echo
QJHOST_QUIET=1 ./build/demo/demo/qj_render_demo
echo
QJHOST_QUIET=1 ./build/demo/demo/qj_jobs_demo
