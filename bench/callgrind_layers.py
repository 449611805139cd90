#!/usr/bin/env python3
"""Splits a callgrind profile's instructions by layer: the simulated engine, the binding, the
library, the C and C++ runtime, and the benchmark itself.

    bench/callgrind_layers.py PROFILE FUNCTION [--json OUT]

PROFILE is one thread's callgrind output (collection toggled on the measured calls only);
FUNCTION the start of the name of a function called once per job in them (its calls are the
job count: Google Benchmark runs a benchmark more than once while it sizes the run). Prints
instructions per job by layer, and with --json writes them for bench/plot_bench.py.
"""
import argparse
import json
import re
import subprocess
import sys

LAYERS = ("engine (simulated)", "binding", "library", "C/C++ runtime", "benchmark")


def layer_of(source, function, obj):
    """The layer of one function's own instructions."""
    if re.search(r"/lib[^/]*\.so", obj) and "qj_" not in obj:
        return "C/C++ runtime"
    name = function.lstrip("*")
    # The enclosing function decides: inlined standard templates count with their caller.
    for prefix, layer in (("qjhost::", "engine (simulated)"), ("gdx::", "binding"), ("qj::bench::", "benchmark"),
                          ("qj::", "library")):
        if name.startswith(prefix) or re.match(r"^(void |bool |[\w:<>]+ )?" + re.escape(prefix), name):
            return layer
    for part, layer in (("/testhost/", "engine (simulated)"), ("/binding/", "binding"), ("/bench/", "benchmark"),
                        ("/src/", "library")):
        if part in source:
            return layer
    return "C/C++ runtime"


def split(profile):
    out = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", "--auto=no", profile],
                         check=True, capture_output=True, text=True).stdout
    totals = dict.fromkeys(LAYERS, 0)
    line_re = re.compile(r"^\s*([\d,]+)\s+\([^)]*\)\s+(.*?):(.*?)(?:\s+\[(.*)\])?$")
    for line in out.splitlines():
        m = line_re.match(line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        count = int(m.group(1).replace(",", ""))
        totals[layer_of(m.group(2), m.group(3), m.group(4) or "")] += count
    return totals


def calls_to(profile, prefix):
    """Calls made to the functions whose names start with prefix, from the profile's call lines."""
    names = {}
    total = 0
    target = None
    with open(profile) as f:
        for line in f:
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                target = names.get(m.group(1), "") if line.startswith("cfn=") else None
            elif line.startswith("calls=") and target is not None:
                if target.startswith(prefix):
                    total += int(line[6:].split()[0])
                target = None
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("profile")
    parser.add_argument("function")
    parser.add_argument("--json", dest="json_out")
    parser.add_argument("--label", default="")
    args = parser.parse_args()
    totals = split(args.profile)
    jobs = calls_to(args.profile, args.function)
    if jobs == 0:
        sys.exit(f"no call to {args.function} in {args.profile}")
    print(f"{jobs} jobs")
    per_job = {layer: count / jobs for layer, count in totals.items()}
    whole = sum(per_job.values())
    for layer, value in per_job.items():
        print(f"{layer:20} {value:9.0f}  {100 * value / whole if whole else 0:5.1f} %")
    print(f"{'total':20} {whole:9.0f}")
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump({"label": args.label, "instructions_per_job": per_job}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
