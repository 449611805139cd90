#!/usr/bin/env python3
"""Runs qj_bench once and prints the closing table of bench/README.md: every figure beside its
baselines and goals, as ratios from the same run, with the machine and its load.

    python3 bench/report.py [path/to/qj_bench] [--min-time 0.2]

Ratios are written so that above 1 is better for the library: baseline time / library time for
times, library efficiency / baseline efficiency for efficiencies, goal / figure for limits.
"""
import argparse
import json
import os
import platform
import subprocess
import sys

# The benchmarks the table reads (the full matrix of BM_SubmitToDelivery is left to qj_bench).
FILTER = "|".join([
    "BM_Throughput_",
    "BM_WakeLatency_",
    "BM_EnqueueToCompleted",
    "BM_MainThreadCostPerJob",
    "BM_SubmitToDelivery/driver:[0-3]/threads:4/batch:64/distinct:0/script:0",
])


def run(bench, min_time):
    before = os.getloadavg()
    out = subprocess.run([bench, f"--benchmark_filter={FILTER}", f"--benchmark_min_time={min_time}",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    after = os.getloadavg()
    return json.loads(out), before, after


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", nargs="?", default="build/default/bench/qj_bench")
    parser.add_argument("--min-time", default="0.2")
    args = parser.parse_args()
    data, before, after = run(args.bench, args.min_time)
    by = {b["name"]: b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}

    def get(name, field):
        b = by.get(name)
        if b is None:
            return None
        if field == "time":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
            return b["real_time"] * scale
        return b.get(field)

    def tp(pool, threads, busy=0, keys=1024):
        return f"BM_Throughput_{pool}/threads:{threads}/busy_us:{busy}/keys:{keys}/real_time"

    rows = []
    # The single-configuration benchmarks, whatever their arguments are named.
    main_thread = next((n for n in by if n.startswith("BM_Throughput_MainThread/")), "")
    worker_pool = next((n for n in by if n.startswith("BM_Throughput_WorkerPool/")), "")

    def row(figure, value, unit, baseline_name, baseline, ratio, goal="", goal_ratio=None):
        rows.append((figure, value, unit, baseline_name, baseline, ratio, goal, goal_ratio))

    busy_threads = 7
    threads = [1, 2, 4, busy_threads, os.cpu_count() or 15]
    for pool, label in (("NativePool", "OS threads"), ("GodotPool", "Godot threads")):
        for keys in (1024, 64):
            for t in threads:
                mine = get(tp(pool, t, 0, keys), "per_key")
                base = get(tp("StdThreadPoolHandBack", t, 0, keys), "per_key")
                if mine is None or base is None:
                    continue
                goal = "≥ 1 from 2 threads" if t >= 2 and keys == 1024 else ""
                row(f"empty key, {label}, {t} thread{'s' if t > 1 else ''}, bursts of {keys}", mine * 1e9, "ns",
                    "hand-back std pool", base * 1e9, base / mine, goal, base / mine if goal else None)
        for t in (busy_threads, threads[-1]):
            mine = get(tp(pool, t), "notify_ns_per_key")
            if mine is None:
                continue
            row(f"notify per key of 1024, {label}, {t} threads", mine, "ns", "", None, None, "≤ 100 ns",
                100.0 / mine)
        mine = get(tp(pool, busy_threads, 10), "efficiency")
        base = get(tp("OneTbb", busy_threads, 10), "efficiency")
        if mine is not None and base is not None:
            row(f"10 µs jobs, {label}, {busy_threads} threads, efficiency", mine, "", "oneTBB arena", base, mine / base,
                "≥ 0.95 × oneTBB", mine / (0.95 * base))
        mine = get(tp(pool, busy_threads, 50), "efficiency")
        base = get(tp("OneTbb", busy_threads, 50), "efficiency")
        if mine is not None and base is not None:
            row(f"50 µs jobs, {label}, {busy_threads} threads, efficiency", mine, "", "oneTBB arena", base, mine / base, "≥ 0.95",
                mine / 0.95)
        for t in (1, 4):
            name = f"BM_WakeLatency_{pool}/threads:{t}/iterations:2000/manual_time"
            mine = get(name, "p50_us")
            base = get(f"BM_WakeLatency_StdThreadPool/threads:{t}/iterations:2000/manual_time", "p50_us")
            if mine is not None and base is not None:
                row(f"wake latency median, {label}, {t} thread{'s' if t > 1 else ''}", mine, "µs", "std pool", base, base / mine)

    drain = get(main_thread, "per_key")
    base = get(tp("StdThreadPoolHandBack", 1), "per_key")
    if drain is not None and base is not None:
        row("main-thread drain per key", drain * 1e9, "ns", "hand-back std pool, 1 thread", base * 1e9, base / drain)

    drivers = {0: "Godot threads", 1: "OS threads", 2: "worker pool", 3: "main thread"}
    bare = {0: tp("GodotPool", 4), 1: tp("NativePool", 4), 2: worker_pool, 3: main_thread}
    for d, label in drivers.items():
        name = f"BM_SubmitToDelivery/driver:{d}/threads:4/batch:64/distinct:0/script:0/real_time"
        mine = get(name, "per_key")
        key = get(bare[d], "per_key")
        if mine is not None and key is not None:
            row(f"submit to delivery per job, {label}, 4 threads, batch 64", mine * 1e6, "µs",
                "the driver alone, per key", key * 1e6, key / mine)
    for d, label in drivers.items():
        name = f"BM_EnqueueToCompleted/driver:{d}/iterations:500/real_time"
        mine = get(name, "median_us")
        if mine is None:
            continue
        wake = {0: "BM_WakeLatency_GodotPool/threads:4/iterations:2000/manual_time",
                1: "BM_WakeLatency_NativePool/threads:4/iterations:2000/manual_time",
                2: "BM_WakeLatency_WorkerPool/0/iterations:2000/manual_time",
                3: "BM_WakeLatency_MainThread/0/iterations:2000/manual_time"}[d]
        base = get(wake, "p50_us")
        row(f"enqueue to completed median, {label}", mine, "µs", "the driver's wake latency", base,
            (base / mine) if base else None)
    for listeners, label in ((0, "no handler"), (1, "completed handler"), (2, "batched listener"),
                             (3, "route and listener")):
        name = f"BM_MainThreadCostPerJob/listeners:{listeners}/real_time"
        admit = get(name, "admit_ns_per_job")
        dispatch = get(name, "dispatch_ns_per_job")
        base = get("BM_MainThreadCostPerJob/listeners:0/real_time", "dispatch_ns_per_job")
        if dispatch is not None:
            row(f"dispatch per job, {label}", dispatch, "ns", "no handler", base, base / dispatch)
        if admit is not None and listeners == 0:
            row("admission per job (enqueue_array of 1024)", admit, "ns", "", None, None)

    def fmt(v):
        if v is None:
            return ""
        if isinstance(v, float):
            return f"{v:.3g}" if abs(v) < 1000 else f"{v:.0f}"
        return str(v)

    cpus = os.cpu_count()
    print(f"Machine: {cpu_name()}, {cpus} processors, {platform.system()} {platform.release()}; "
          f"load average {before[0]:.1f} before and {after[0]:.1f} after the run; "
          f"qj_bench --benchmark_min_time={args.min_time}, one run.\n")
    print("| figure | value | baseline | baseline value | ratio | goal | against goal |")
    print("|---|---|---|---|---|---|---|")
    for figure, value, unit, bname, bvalue, ratio, goal, goal_ratio in rows:
        print(f"| {figure} | {fmt(value)} {unit} | {bname} | {fmt(bvalue)} {unit if bvalue is not None else ''} | "
              f"{fmt(ratio)} | {goal} | {fmt(goal_ratio)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
