#!/usr/bin/env python3
"""The engine's timing test run again and again, optionally on a few processors that busy loops
crowd, as on a loaded 2-core machine: how many runs pass, and the worst title change, level edge
and volume delay over all of them.

Usage: bench/timing_loop.py [--build build] [--runs 20] [--cpus 0,1] [--load 10]
  --cpus   run the test (and the load) on these processors only (taskset), e.g. 0,1
  --load   that many busy loops beside it, on the same processors
Without DISPLAY and PULSE_SERVER it re-runs itself under scripts/with-test-services.sh.
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from cost import run_under_test_services  # noqa: E402

# What the test prints for each measured event, as (kind, pattern of its figure in ms).
FIGURES = {
    "title": re.compile(r'^title ".*" at [\d.]+ s: ([-+][\d.]+) ms from the tone edge'),
    "level": re.compile(r"^level .* error ([-+][\d.]+) ms"),
    "volume": re.compile(r"^volume \d+ heard ([-+][\d.]+) ms after the call"),
}


def pinned(cmd, cpus):
    return ["taskset", "-c", cpus, *cmd] if cpus else cmd


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--cpus", default="", help="processors for the test and the load")
    ap.add_argument("--load", type=int, default=0, help="busy loops beside the test")
    args = ap.parse_args()
    run_under_test_services()

    test = os.path.join(os.path.abspath(args.build), "bin", "engine_timing")
    busy = [subprocess.Popen(pinned(["sh", "-c", "while :; do :; done"], args.cpus))
            for _ in range(args.load)]
    figures = {kind: [] for kind in FIGURES}
    passed = 0
    try:
        for run in range(1, args.runs + 1):
            done = subprocess.run(pinned([test], args.cpus), capture_output=True, text=True)
            mine = {kind: [] for kind in FIGURES}
            for line in done.stdout.splitlines():
                for kind, pattern in FIGURES.items():
                    m = pattern.match(line)
                    if m:
                        mine[kind].append(float(m.group(1)))
            for kind in FIGURES:
                figures[kind] += mine[kind]
            passed += done.returncode == 0
            worst = ", ".join(f"{k} {max(v, key=abs):+.1f} ms" for k, v in mine.items() if v)
            with open("/proc/loadavg") as f:
                load = f.read().split()[0]
            print(f"run {run}: {'passed' if done.returncode == 0 else 'FAILED'} "
                  f"(load {load}); worst {worst}", flush=True)
            if done.returncode != 0:
                print("\n".join(line for line in (done.stdout + done.stderr).splitlines()
                                if "FAIL" in line or "fail" in line), flush=True)
    finally:
        for p in busy:
            p.kill()
            p.wait()
    print(f"\n{passed} of {args.runs} runs passed")
    for kind, values in figures.items():
        if values:
            print(f"{kind}: {len(values)} measured, from {min(values):+.1f} to "
                  f"{max(values):+.1f} ms, worst {max(values, key=abs):+.1f} ms")
    sys.exit(0 if passed == args.runs else 1)


if __name__ == "__main__":
    main()
