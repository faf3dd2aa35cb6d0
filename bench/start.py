#!/usr/bin/python3
"""The cost of starting the tool, linked one way against another.

Runs each program with the same arguments, interleaved, from spawn to exit,
and prints the median, the 10th and 90th percentiles and the mean in
microseconds. Usage: start.py RUNS PROGRAM... -- ARGUMENTS
"""
import os
import statistics
import sys
import time


def once(program, arguments):
    null = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(program, [program] + arguments, os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    took = time.perf_counter_ns() - start
    os.close(null)
    return took / 1000


def main():
    runs = int(sys.argv[1])
    split = sys.argv.index("--")
    programs, arguments = sys.argv[2:split], sys.argv[split + 1 :]
    times = {program: [] for program in programs}
    for _ in range(runs):
        for program in programs:
            times[program].append(once(program, arguments))
    for program in programs:
        t = sorted(times[program])
        deciles = statistics.quantiles(t, n=10)
        print(f"{program}: median {statistics.median(t):.0f} us, p10 {deciles[0]:.0f}, p90 {deciles[-1]:.0f},"
              f" mean {statistics.fmean(t):.0f} ({runs} runs, {' '.join(arguments)})")


if __name__ == "__main__":
    main()
