#!/usr/bin/env bash
# Builds the library and runs the demo: the library loaded into the simulated engine, driven
# the way a script would drive it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cmake >/dev/null && command -v ninja >/dev/null || {
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends g++ cmake ninja-build
}
cmake --preset default -DQJ_BUILD_TESTS=OFF -DQJ_BUILD_BENCH=OFF >/dev/null
cmake --build --preset default --target qj_demo -j "$(nproc)"
./build/default/demo/qj_demo
