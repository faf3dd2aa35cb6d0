#!/usr/bin/env bash
# Builds and runs every test: the Linux build's suite with the Windows
# executable's suite under Wine, the same suite under the sanitizers, and a
# short run of every fuzz target. Fails on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

step "dependencies"
tools/install-deps.sh all

step "Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows --parallel "$jobs"
# Some machines execute no 32-bit programs (their kernel refuses i386 code),
# and 32-bit Wine with them. There the Windows tests run a 64-bit build of
# the same sources under 64-bit Wine; the shipped executable is still checked.
wine_arch=win32
wine_exe=$PWD/build/windows/tarnel.exe
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "this machine runs no 32-bit programs: the Windows tests run a 64-bit tarnel.exe under 64-bit Wine"
    wine_arch=win64
    cmake --preset windows64 >/dev/null
    cmake --build --preset windows64 --parallel "$jobs"
    wine_exe=$PWD/build/windows64/tarnel.exe
fi

step "Linux build and every test, tarnel.exe under Wine included"
cmake --preset native -DTARNEL_WINDOWS_EXE="$PWD/build/windows/tarnel.exe" \
    -DTARNEL_WINEARCH="$wine_arch" -DTARNEL_WINE_RUN_EXE="$wine_exe" >/dev/null
cmake --build --preset native --parallel "$jobs"

# The sanitized build and the fuzzing need the processors and no timing;
# the suite mostly waits on sensors. They run beside it in the idle
# scheduling class, which gives way at once to any process of the suite
# that wakes, so that the exchanges keep their milliseconds; the tests that
# time the platform run only after them.
mkdir -p build
beside_log=build/beside-the-suite.log
set -m  # a process group of its own, to stop it whole when the suite fails
(
    chrt --idle --pid 0 "$BASHPID"
    step "the sanitized build"
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize --parallel "$jobs"
    step "fuzzing, 20 s a target"
    tests/fuzz/run-fuzzers.sh 20
) >"$beside_log" 2>&1 &
beside=$!
set +m
trap 'kill -- "-$beside" 2>/dev/null || true' EXIT
ctest --preset native

step "the sanitized build and the fuzzing, run beside the suite"
if ! wait "$beside"; then
    cat "$beside_log"
    echo "test.sh: the sanitized build or the fuzzing failed" >&2
    exit 1
fi
trap - EXIT
grep -e '^====' -e '^fuzz' "$beside_log"
ctest --preset native-timing

# The sanitizers watch the project's own code: the checks of scripts,
# packages and integrations, which exercise other programs, run once above.
step "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset sanitize
ctest --preset sanitize-timing
