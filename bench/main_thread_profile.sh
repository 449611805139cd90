#!/usr/bin/env bash
# Counts the main thread's instructions per delivered job in BM_MainThreadCostPerJob under
# callgrind, collection on only inside enqueue_array (admission) and the deferred dispatch, and
# splits them by layer.
#   bench/main_thread_profile.sh [BENCH_BINARY] [LISTENERS] [JSON_OUT]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="${1:-$here/../build/default/bench/qj_bench}"
listeners="${2:-0}"
json_out="${3:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for part in admit dispatch; do
  # The job count: calls of a function run once per job inside the measured calls.
  if [ "$part" = admit ]; then
    toggle='qj::JobQueue::enqueue_array*' per_job='qj::Job::begin_cycle('
  else
    toggle='qj::DispatchCall::run*' per_job='qj::Job::finalize('
  fi
  valgrind --tool=callgrind --separate-threads=yes --collect-atstart=no --toggle-collect="$toggle" \
    --callgrind-out-file="$out/$part.out" "$bench" --benchmark_filter="BM_MainThreadCostPerJob/listeners:$listeners/" \
    --benchmark_min_time=0.5 >/dev/null 2>"$out/$part.log"
  echo "== $part"
  # Thread 1 is the benchmark's main thread.
  python3 "$here/callgrind_layers.py" "$out/$part.out-01" "$per_job" --label "$part" --json "$out/$part.layers.json"
done
if [ -n "$json_out" ]; then
  python3 - "$out/admit.layers.json" "$out/dispatch.layers.json" "$json_out" <<'PY'
import json, sys
admit, dispatch, dest = (json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), sys.argv[3])
json.dump({"admit": admit["instructions_per_job"], "dispatch": dispatch["instructions_per_job"]}, open(dest, "w"), indent=1)
PY
fi
