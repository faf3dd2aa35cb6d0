# shellcheck shell=sh
# The variables set here are for the checks that source this file.
# shellcheck disable=SC2034
# Sourced by the checks of the monitoring systems. Arguments common to all:
#   PROGRAMS_DIR TOOL SENSOR_SIM
# A private work folder that an unprivileged user can reach, holding copies of
# the tool and the programs; simulated sensors whose terminals the group
# dialout may open, as on a Debian system, linked under /dev when the check
# may; daemons that end with the check on every path, and within a bound even
# when the check is killed.
# shellcheck disable=SC2034  # what it sets is for the checks that source it
set -u
LC_ALL=C
export LC_ALL
programs=$1
tool=$2
sim=$3
shift 3
. "$(dirname "$0")/../support/check.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-integration-XXXXXX") || { echo "FAIL: mktemp"; exit 1; }
pids=
# Files, links and folders the check made outside its work folder, the
# deepest first: "made PATH" after making PATH.
made=
made() { made="$1 $made"; }
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
    for path in $made; do
        if [ -d "$path" ] && [ ! -L "$path" ]; then rmdir "$path" 2>/dev/null; else rm -f "$path"; fi
    done
    # KEEP_WORK=1 keeps it, to see what went wrong.
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
chmod 755 "$work"

# The daemons run as the systems run them, under a user of their own when
# the check is root; collectd runs no program as root at all.
if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    group=dialout
else
    user=$(id -un)
    group=$(id -gn)
fi

# What the daemons run: everything they need on PATH, nothing of the caller's.
if ! mkdir "$work/bin" || ! cp "$tool" "$work/bin/tarnel" ||
    ! cp "$programs/tarnel-prometheus" "$programs/tarnel-collectd" "$programs/tarnel-mqtt" "$programs/tarnel_" \
        "$work/bin/" || ! chmod 755 "$work/bin" "$work/bin/"*; then
    echo "FAIL: cannot copy the programs to $work/bin"
    exit 1
fi
path=$work/bin:/usr/sbin:/usr/bin:/sbin:/bin

# Where devices that the issue's pairs of paths name are linked: under /dev
# as a user would have them when the check may, in the work folder if not.
if [ "$(id -u)" -eq 0 ]; then
    devices=/dev/tarnel-check-$$
    mkdir "$devices" || { echo "FAIL: cannot make $devices"; exit 1; }
    made "$devices"
else
    devices=$work/dev
    mkdir "$devices" || exit 1
fi
chmod 755 "$devices"

# The series name of a device path, as the programs name it; the check of
# the names holds it to a table of the readable forms and the pairs.
series_name() {
    (
        # shellcheck disable=SC2034  # for the helpers' messages
        program=check
        # shellcheck source=../../src/integrations/tarnel-common.sh
        . "$programs/tarnel-common.sh"
        series_name "$1"
    )
}

# A simulated sensor: sensor_terminal is its terminal, sensor_pid its process.
#   sensor [OPTION...]
sensors=0
sensor() {
    sensors=$((sensors + 1))
    start_sensor "$sim" "$work/sensor-$sensors" "$@" || exit 1
    # A sensor linked elsewhere is known by its link.
    for option; do
        case $option in
            --link=*) sensor_terminal=${option#--link=} ;;
        esac
    done
    pids="$pids $sensor_pid"
    if [ "$(id -u)" -eq 0 ]; then
        if ! chgrp "$group" "$sensor_terminal" || ! chmod 660 "$sensor_terminal"; then
            echo "FAIL: cannot hand $sensor_terminal to $group"
            exit 1
        fi
    fi
}

# Two sensors whose paths once shared a series, $devices/a/b (11.1 °C) and
# $devices/a_b (22.2 °C): slash and underscore are their paths.
pair_sensors() {
    mkdir "$devices/a" && made "$devices/a" || exit 1
    sensor --temperature=11.1 --link="$devices/a/b"
    slash=$sensor_terminal
    sensor --temperature=22.2 --link="$devices/a_b"
    underscore=$sensor_terminal
}

# Starts a daemon on 127.0.0.1 on a free port: another one when the one
# drawn is taken. START PORT starts it with daemon, whose log is LOG, and
# waits until it serves or is gone. Sets port, or fails.
#   on_free_port START LOG
on_free_port() {
    port=
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        candidate=$((30000 + $(od -An -N2 -tu2 /dev/urandom) % 30000))
        "$1" "$candidate"
        if kill -0 "$daemon_pid" 2>/dev/null; then
            port=$candidate
            return 0
        fi
        wait "$daemon_pid" 2>/dev/null
        grep -q -i 'in use' "$2" || return 1
    done
    return 1
}

# The options of a sensor that never answers.
silent="--silent=GT --silent=GH --silent=GP --silent=GN"

# A daemon in the background, ended by the check or after 100 s. The signal
# goes to the daemon alone, which ends what it started in its own way.
#   daemon LOG COMMAND [ARGUMENT...]
daemon() {
    log=$1
    shift
    timeout --foreground 100 "$@" >"$log" 2>&1 </dev/null &
    daemon_pid=$!
    pids="$pids $daemon_pid"
}

# Ends a daemon (or sensor) and waits for it.
stop() {
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# Runs COMMAND until it succeeds, for at most SECONDS.
#   wait_until SECONDS COMMAND [ARGUMENT...]
wait_until() {
    limit=$(($1 * 10))
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt "$limit" ] || return 1
        sleep 0.1
    done
}

# The lines of TEXT that are not in EXPECTED, and those of EXPECTED that are
# not in TEXT, sorted; nothing when both hold the same lines.
#   line_difference TEXT EXPECTED
line_difference() {
    printf '%s\n' "$1" | sort >"$work/have"
    printf '%s\n' "$2" | sort >"$work/want"
    comm -3 "$work/have" "$work/want"
}

# Debian's mosquitto on 127.0.0.1, on a free port, with the configuration
# lines on standard input besides its listener: sets port, or fails.
#   broker MOSQUITTO <LINES
broker() {
    broker_program=$1
    cat >"$work/mosquitto.lines"
    # shellcheck disable=SC2317  # called by name by on_free_port
    start_broker() {
        { echo "listener $1 127.0.0.1"; cat "$work/mosquitto.lines"; echo 'log_dest stderr'; } >"$work/mosquitto.conf"
        daemon "$work/mosquitto.log" "$broker_program" -c "$work/mosquitto.conf"
        # shellcheck disable=SC2317  # called by name by the wait below
        started() { grep -q ' running$' "$work/mosquitto.log" || ! kill -0 "$daemon_pid" 2>/dev/null; }
        wait_until 20 started
    }
    on_free_port start_broker "$work/mosquitto.log" ||
        { echo "FAIL: the broker did not start: $(cat "$work/mosquitto.log")"; exit 1; }
}
