#!/usr/bin/env bash
# The start-up cost of the tool's link: the C library shared and the C++
# runtime within (as shipped) against everything static, each run many times
# interleaved with the other, for the help and for a run on a missing device.
#   bench/start-bench.sh [RUNS]     (2000 by default)
# The builds go to build/bench-link/{shared,static}. The static build cannot
# look names up; it exists for this comparison only.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2000}

for link in shared static; do
    static=OFF
    [ "$link" = static ] && static=ON
    build=build/bench-link/$link
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF -DTARNEL_STATIC=$static >/dev/null || exit 2
    # The static C library warns that it cannot resolve names: that is the point.
    cmake --build "$build" --target tarnel >/dev/null 2>&1 || exit 2
done
shared=build/bench-link/shared/tarnel
static=build/bench-link/static/tarnel
/usr/bin/python3 bench/start.py "$runs" "$shared" "$static" -- --help
/usr/bin/python3 bench/start.py "$runs" "$shared" "$static" -- -d /nonexistent/ttyUSB9 -t
