#!/usr/bin/env python3
"""Makes engine_classdb.json: the engine's ClassDB data for every class in engine_classes.txt.

Runs engine_classdb_probe.gd in the real engine through the engine oracle and gathers its
"CLASS <json>" lines. Usage, from anywhere:

    python3 tests/conformance/make_engine_classdb.py [--oracle PATH/run_probe.py]

The oracle is $ENGINE_ORACLE, else shared/tools/engine-oracle/run_probe.py in a folder above
the repository.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def find_oracle() -> str:
    folder = HERE
    while True:
        candidate = os.path.join(folder, "shared", "tools", "engine-oracle", "run_probe.py")
        if os.path.exists(candidate):
            return candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            return ""
        folder = parent


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--oracle", default=os.environ.get("ENGINE_ORACLE") or find_oracle())
    ap.add_argument("--out", default=os.path.join(HERE, "engine_classdb.json"))
    o = ap.parse_args()
    if not o.oracle:
        print("no engine oracle found: pass --oracle or set ENGINE_ORACLE", file=sys.stderr)
        return 1
    # The list goes in as res://classes.txt (the oracle's pack writer fails on some longer names).
    cmd = [sys.executable, o.oracle, os.path.join(HERE, "engine_classdb_probe.gd"),
           "--file", "res://classes.txt=" + os.path.join(HERE, "engine_classes.txt")]
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    classes, done, banner = [], None, []
    for line in run.stdout.splitlines():
        if line.startswith("CLASS "):
            classes.append(json.loads(line[len("CLASS "):]))
        elif line.startswith("DONE "):
            done = int(line[len("DONE "):])
        elif line.startswith("MISSING "):
            print("the engine has no class " + line[len("MISSING "):], file=sys.stderr)
            return 1
        elif line.startswith("Godot Engine"):
            banner.append(line)
    if run.returncode != 0 or done is None or done != len(classes):
        sys.stderr.write(run.stderr)
        print(f"probe failed (exit {run.returncode}, {len(classes)} classes, done={done})", file=sys.stderr)
        return 1
    data = {
        "engine": banner[0] if banner else "",
        "made_by": "python3 tests/conformance/make_engine_classdb.py",
        "classes": classes,
    }
    with open(o.out, "w") as f:
        json.dump(data, f, indent=1, sort_keys=False)
        f.write("\n")
    print(f"wrote {o.out}: {len(classes)} classes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
