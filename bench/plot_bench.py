#!/usr/bin/env python3
"""Draws the benchmark figures as one SVG chart.

    /usr/bin/python3 bench/plot_bench.py RESULTS.json [--layers NAME=LAYERS.json ...] -o chart.svg

RESULTS.json is Google Benchmark's JSON output of qj_bench (--benchmark_out=RESULTS.json, with or
without repetitions: the median, or the mean of the runs, of each row is drawn). The chart shows
the wall time per key against threads for each pool and baseline, for bursts of 1024 keys and of
64, and, for each --layers file written by bench/main_thread_profile.sh, the main thread's
instructions per delivered job by layer (admission and dispatch stacked). Uses Debian's
python3-matplotlib.
"""
import argparse
import collections
import json
import re
import statistics
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# The benchmark families drawn, with the names the chart gives them.
FAMILIES = collections.OrderedDict([
    ("NativePool", "NATIVE_THREADS pool"),
    ("GodotPool", "GODOT_THREADS pool"),
    ("StdThreadPoolHandBack", "std pool + hand-back"),
    ("StdThreadPool", "plain std pool"),
    ("OneTbb", "oneTBB arena.enqueue"),
    ("OneTbbTaskGroup", "oneTBB task group (+caller)"),
])
LAYER_COLOURS = {
    "engine (simulated)": "#8c9fb8",
    "C/C++ runtime": "#d9b26f",
    "binding": "#6fae8f",
    "library": "#c0605a",
    "benchmark": "#bbbbbb",
}
ROW = re.compile(r"^BM_Throughput_(\w+?)/threads:(\d+)/busy_us:(\d+)/keys:(\d+)")


def per_key_rows(results):
    """{(family, keys): {threads: ns per key}} for the empty-job rows."""
    samples = collections.defaultdict(list)
    for bench in results["benchmarks"]:
        if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
            continue
        m = ROW.match(bench["name"])
        if not m or m.group(3) != "0" or "per_key" not in bench:
            continue
        family, threads, keys = m.group(1), int(m.group(2)), int(m.group(4))
        samples[(family, keys, threads)].append(bench["per_key"] * 1e9)
    out = collections.defaultdict(dict)
    for (family, keys, threads), values in samples.items():
        out[(family, keys)][threads] = statistics.median(values)
    return out


def draw_throughput(ax, rows, keys):
    for family, label in FAMILIES.items():
        points = rows.get((family, keys))
        if not points:
            continue
        threads = sorted(points)
        style = "-o" if "Pool" in family and "Std" not in family else "--s"
        ax.plot(threads, [points[t] for t in threads], style, label=label, markersize=4)
    ax.set_title(f"Empty jobs, bursts of {keys} keys")
    ax.set_xlabel("threads")
    ax.set_ylabel("wall time per key (ns)")
    ax.set_ylim(bottom=0)
    ax.grid(alpha=0.3)
    ax.legend(fontsize=7)


def draw_layers(ax, layers):
    names = list(layers)
    order = [layer for layer in LAYER_COLOURS if any(layer in layers[n][part] for n in names for part in layers[n])]
    positions = []
    labels = []
    for i, name in enumerate(names):
        for j, part in enumerate(("admit", "dispatch")):
            positions.append((i * 3 + j, name, part))
            labels.append(f"{name}\n{part}")
    for layer in order:
        bottoms = []
        heights = []
        for _, name, part in positions:
            split = layers[name][part]
            below = sum(split.get(other, 0) for other in order[: order.index(layer)])
            bottoms.append(below)
            heights.append(split.get(layer, 0))
        ax.bar([p for p, _, _ in positions], heights, bottom=bottoms, color=LAYER_COLOURS[layer], label=layer)
    for (p, name, part) in positions:
        total = sum(layers[name][part].values())
        ax.text(p, total, f"{total:,.0f}", ha="center", va="bottom", fontsize=7)
    ax.set_xticks([p for p, _, _ in positions], labels, fontsize=7)
    ax.set_ylabel("main-thread instructions per job")
    ax.set_title("Main thread per delivered job, by layer (callgrind)")
    ax.grid(axis="y", alpha=0.3)
    ax.legend(fontsize=7)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("results")
    parser.add_argument("--layers", action="append", default=[], metavar="NAME=FILE")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    with open(args.results) as f:
        rows = per_key_rows(json.load(f))
    layers = collections.OrderedDict()
    for spec in args.layers:
        name, _, path = spec.partition("=")
        with open(path) as f:
            layers[name] = json.load(f)
    panels = 3 if layers else 2
    fig, axes = plt.subplots(1, panels, figsize=(6 * panels, 4.8))
    draw_throughput(axes[0], rows, 1024)
    draw_throughput(axes[1], rows, 64)
    if layers:
        draw_layers(axes[2], layers)
    fig.tight_layout()
    fig.savefig(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
