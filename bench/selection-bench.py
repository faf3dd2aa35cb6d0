#!/usr/bin/env python3
"""Times selections of one, two and four quantities against sensors of
several kinds, the tool interleaved run for run with an earlier build.

Each row starts its own simulated sensor and times `tarnel -d COM3 ARGS`
and `--against -d COM3 ARGS` alternately, from spawn to exit, and prints
both medians, their difference, and whether every run of the tool printed
what the row expects (its status, and no value under the wrong quantity).
Run it as bench/run-bench.sh builds: after `cmake --build build/bench
--target tarnel sensor-sim`, `python3 bench/selection-bench.py --against
OTHER/tarnel`."""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Spawner, start_sensor, stop_sensor  # noqa: E402

SILENT = ["--silent=GT", "--silent=GH", "--silent=GP", "--silent=GN"]

ROWS = (
    # what, sensor options, tool arguments, runs, expected output, status
    ("prompt, default (pressure)", [], [], 300, "1013.2\n", 0),
    ("prompt, -t", [], ["-t"], 300, "23.4\n", 0),
    ("prompt, -a", [], ["-a"], 300, "23.4\n45.6\n1013.2\nAB-1\n", 0),
    ("16 ms adapter, -t", ["--latency=16"], ["-t"], 100, "23.4\n", 0),
    ("750 ms sensor, -t", ["--sequential", "--delay=750000"], ["-t"], 5, "23.4\n", 0),
    ("silent sensor, -a", SILENT, ["-a"], 3, "NaN\nNaN\nNaN\nUNKNOWN\n", 2),
)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build/bench", help="tree holding tarnel and sensor-sim")
    parser.add_argument("--against", required=True, help="an earlier build of tarnel")
    parser.add_argument("--scale", type=float, default=1.0, help="multiply every row's runs (at least one)")
    args = parser.parse_args()
    tarnel = os.path.abspath(os.path.join(args.build_dir, "tarnel"))
    sim = os.path.abspath(os.path.join(args.build_dir, "sensor-sim"))
    against = os.path.abspath(args.against)
    spawner = Spawner()
    print(f"{'row':28} {'runs':>5} {'before':>10} {'after':>10} {'after-before':>13}  results")
    for what, sensor, tool_args, runs, expected, status in ROWS:
        runs = max(1, int(runs * args.scale))
        proc, pty = start_sensor(sim, sensor)
        try:
            env = dict(os.environ, TARNEL_COM3=pty)
            times = {"before": [], "after": []}
            unexpected = 0
            for _ in range(runs):
                for name, tool in (("before", against), ("after", tarnel)):
                    ms, code, out, _ = spawner.run([tool, "-d", "COM3"] + tool_args, env)
                    times[name].append(ms)
                    if name == "after" and (code != status or out != expected):
                        unexpected += 1
        finally:
            stop_sensor(proc)
        before = statistics.median(times["before"])
        after = statistics.median(times["after"])
        results = "as expected" if not unexpected else f"{unexpected} unexpected"
        print(f"{what:28} {runs:5d} {before:8.2f} ms {after:8.2f} ms {after - before:+10.2f} ms  {results}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
