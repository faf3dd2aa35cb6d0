# shellcheck shell=sh
# Sourced by the shell checks: a failure is reported and counted, and the
# check goes on to show every other one.
failed=0

# printf, not echo: a Windows path in the message keeps its backslashes.
fail() {
    printf 'FAIL: %s\n' "$*"
    failed=1
}

# An empty work folder, made afresh.
fresh_dir() {
    if ! { rm -rf "$1" && mkdir -p "$1"; }; then
        echo "FAIL: cannot make $1"
        exit 1
    fi
}

# The packages of a configured build, made by cpack into a folder.
#   make_packages CPACK BUILD_DIR WORK_DIR
make_packages() {
    [ -f "$2/CPackConfig.cmake" ] || { echo "FAIL: $2 has no CPackConfig.cmake; configure it again"; exit 1; }
    "$1" --config "$2/CPackConfig.cmake" -B "$3" >"$3/cpack.log" 2>&1 ||
        { cat "$3/cpack.log"; echo "FAIL: cpack"; exit 1; }
}

# The debugging sections an ELF program still holds, for a stripped one none.
#   debug_sections READELF PROGRAM
debug_sections() {
    "$1" -S -W "$2" | grep -o '\.debug_[a-z_]*\|\.symtab' | sort -u | tr '\n' ' '
}

# A simulated sensor in the background, ended with the check at the latest
# (it stops when its parent process ends). Sets sensor_pid, and
# sensor_terminal to its terminal's path, empty when it printed none.
#   start_sensor SENSOR_SIM FILE_PREFIX [OPTION...]
start_sensor() {
    sim=$1
    prefix=$2
    shift 2
    sensor_terminal=
    rm -f "$prefix.out"
    if ! mkfifo "$prefix.out"; then
        fail "cannot make the fifo $prefix.out"
        return 1
    fi
    "$sim" "$@" >"$prefix.out" 2>"$prefix.err" </dev/null &
    # shellcheck disable=SC2034  # for the check that stops or waits for it
    sensor_pid=$!
    # Its one line of output is the terminal's path: reading it waits as long
    # as the sensor takes to come up, and its end means that it failed.
    IFS= read -r sensor_terminal <"$prefix.out"
    [ -n "$sensor_terminal" ] && return 0
    fail "the simulated sensor printed no terminal: $(cat "$prefix.err")"
    return 1
}

# Ends the check: the summary when nothing failed, and the status.
finish() {
    [ "$failed" -eq 0 ] && echo "$*"
    exit "$failed"
}
