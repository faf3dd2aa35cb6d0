#!/bin/sh
# A run asks Windows for a 1 ms timer and gives it back at exit, through
# winmm.dll taken from the system directory at run time (the executable
# imports KERNEL32 and msvcrt only): Wine's relay trace shows the calls.
#   timer-check.sh WINE_ENV_SCRIPT EXE WORKDIR     (WINEPREFIX and TARNEL_WINE set)
set -u
wine_env=$1
exe=$2
work=$3
. "$(dirname "$0")/../support/check.sh"

fresh_dir "$work"
# The prefix and its session, as for every other run.
sh "$wine_env" run "$exe" --help >/dev/null 2>&1
(
    cd "$work" || exit 125
    WINEDEBUG=-all,+relay,+loaddll "${TARNEL_WINE:-wine}" "$exe" --help >out 2>trace
)
calls=$(grep -o 'Call winmm\.time[A-Za-z]*Period([0-9a-fA-F]*)' "$work/trace" | sed 's/^Call //' | tr '\n' ' ')
[ "$calls" = "winmm.timeBeginPeriod(00000001) winmm.timeEndPeriod(00000001) " ] ||
    fail "timer calls, begin and end in this order: '$calls'"
grep -i 'loaddll' "$work/trace" | grep -i 'winmm\.dll' | grep -qi 'system32' ||
    fail "winmm.dll not loaded from the system directory: $(grep -i 'winmm\.dll' "$work/trace" | head -n 3)"

finish "timeBeginPeriod(1) at the start, timeEndPeriod(1) at exit"
