#!/usr/bin/env bash
# Counts the instructions per script job on the executor's side (claim, run, hand-back: the
# queue's run function on the benchmark's thread) against the same callable called directly,
# under callgrind, and splits them by layer.
#   bench/executor_profile.sh [BENCH_BINARY]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="${1:-$here/../build/default/bench/qj_bench}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# One call of the workload per job, in both.
per_job='std::_Function_handler<qjhost::Value (qjhost::Call const&), qj::bench::(anonymous namespace)::one_key_workload'
for part in ExecutorScriptJob ExecutorDirectCall; do
  if [ "$part" = ExecutorScriptJob ]; then toggle='qj::Runner::run_next*'; else toggle='qj::bench::*call_directly*'; fi
  valgrind --tool=callgrind --separate-threads=yes --collect-atstart=no --toggle-collect="$toggle" \
    --callgrind-out-file="$out/$part.out" "$bench" --benchmark_filter="BM_$part" --benchmark_min_time=0.1 \
    >/dev/null 2>"$out/$part.log"
  echo "== $part"
  python3 "$here/callgrind_layers.py" "$out/$part.out-01" "$per_job"
done
