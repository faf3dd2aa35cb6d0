#!/bin/sh
# collectd runs tarnel-collectd with its exec plugin, as an unprivileged user
# in the group dialout, and its csv plugin stores what arrives: a sensor's
# readings at every interval, a silent sensor's as missing (nan), and from a
# sensor between them infinite readings and a missing humidity. One program
# reads these in turn, so that only one exchange runs at a time, as in the
# end-to-end tests, with two sensors whose paths once shared a series, and,
# when the check may link one under /dev, a device named relative to /dev.
# Another reads a slow sensor while other runs of ours read it too: it waits
# for them and stores no missing value for it. With its output closed, the
# program ends without a word.
#   collectd-check.sh PROGRAMS_DIR TOOL SENSOR_SIM COLLECTD
. "$(dirname "$0")/common.sh"
collectd=$1

sensor
prompt=$sensor_terminal
# shellcheck disable=SC2086  # the options split into words
sensor $silent
quiet=$sensor_terminal
sensor --temperature=-inf --silent=GH --pressure=inf
odd=$sensor_terminal
pair_sensors
# Four replies 300 ms late, one at a time: a run holds the port for 1.2 s.
sensor --delay=300000 --sequential
slow=$sensor_terminal
if [ "$devices" = "/dev/${devices#/dev/}" ]; then
    sensor --temperature=-5.5 --link="$devices/relative"
    relative=${devices#/dev/}/relative
    relative_argument="\"$relative\""
else
    relative='' relative_argument=
    echo "not root: a device named relative to /dev is not checked"
fi

csv=$work/csv
# The programs keep their sensors in folders of the check's, not in /var/tmp.
mkdir "$work/base" "$csv" "$work/state" "$work/own-state" && chown "$user" "$work/state" && chmod 700 "$work/state" || exit 1
cat >"$work/collectd.conf" <<END
Hostname "tarnel-check"
FQDNLookup false
BaseDir "$work/base"
PIDFile "$work/collectd.pid"
PluginDir "/usr/lib/collectd"
TypesDB "/usr/share/collectd/types.db"
AutoLoadPlugin false
Interval 1
LoadPlugin logfile
<Plugin logfile>
  LogLevel info
  File "$work/collectd.log"
</Plugin>
LoadPlugin exec
<Plugin exec>
  Exec "$user:$group" "$work/bin/tarnel-collectd" "-s" "$work/state" "$prompt" "$quiet" "$odd" "$slash" "$underscore" $relative_argument
  Exec "$user:$group" "$work/bin/tarnel-collectd" "-s" "$work/state" "$slow"
</Plugin>
LoadPlugin csv
<Plugin csv>
  DataDir "$csv"
  StoreRates false
</Plugin>
END

# The rows of values that arrived for DEVICE and TYPE, one value a line.
rows() {
    cat "$csv/tarnel-check/tarnel-$(series_name "$1")/$2"-* 2>/dev/null | grep -v '^epoch,value$' | cut -d, -f2
}
# At least COUNT rows have arrived for every type of DEVICE.
# shellcheck disable=SC2317  # called through landed, which the wait calls
arrived() {
    for type in temperature humidity pressure; do
        [ "$(rows "$1" "$type" | wc -l)" -ge "$2" ] || return 1
    done
}
# Two intervals' worth from the sensors that answer, one from the silent one
# (a run on a silent sensor takes seconds).
# shellcheck disable=SC2317  # called by name by the wait below
landed() {
    arrived "$prompt" 2 && arrived "$odd" 2 && arrived "$quiet" 1 && arrived "$slash" 1 &&
        arrived "$underscore" 1 && arrived "$slow" 2 && { [ -z "$relative" ] || arrived "/dev/$relative" 1; }
}

# collectd finds the tool through its own PATH.
daemon "$work/collectd.out" env PATH="$path" "$collectd" -f -C "$work/collectd.conf"
collectd_pid=$daemon_pid
# Other runs of ours read the slow sensor over and over meanwhile.
mkdir "$work/textfile" || exit 1
(
    while kill -0 "$collectd_pid" 2>/dev/null; do
        PATH=$path tarnel-prometheus -o "$work/textfile" "$slow"
    done
) &
others=$!
pids="$pids $others"
wait_until 60 landed || fail "not every value arrived within 60 s: $(find "$csv" -type f | tr '\n' ' ')"
# The sensor of each series, recorded in the state folder by the program's user.
[ "$(cat "$work/state/tarnel-$(series_name "$prompt").sensor" 2>&1)" = 'tarnel-sensor name="AB-1"' ] ||
    fail "the record of $prompt's sensor: $(ls -l "$work/state")"
# The program writes nothing to standard error, which collectd logs as errors.
errors=$(grep -i 'error' "$work/collectd.log")
stop "$collectd_pid"
wait "$others"
[ -z "$errors" ] || fail "collectd logs: $errors"

# Every row of a type holds the one value expected: a reading is never
# replaced by another, and a missing one is never 0.
check() {
    values=$(rows "$1" "$2" | sort -u | tr '\n' ' ')
    [ "$values" = "$3 " ] || fail "$2 of $1: rows hold $values; expected $3"
}
check "$prompt" temperature 23.400000
check "$prompt" humidity 45.600000
check "$prompt" pressure 1013.200000
for type in temperature humidity pressure; do
    check "$quiet" "$type" nan
done
check "$odd" temperature -inf
check "$odd" humidity nan
check "$odd" pressure inf
check "$slash" temperature 11.100000
check "$underscore" temperature 22.200000
check "$slow" temperature 23.400000
check "$slow" pressure 1013.200000
if [ -n "$relative" ]; then
    check "/dev/$relative" temperature -5.500000
fi

# A port that does not open: missing values, and a line that says why.
folder=$work/a-folder
mkdir "$folder" || exit 1
# Its next interval's write finds nobody reading, and ends it.
values=$(COLLECTD_INTERVAL=1 PATH=$path timeout 10 tarnel-collectd -s "$work/own-state" "$folder" 2>"$work/folder.err" | head -n 3 | cut -d' ' -f3-)
[ "$values" = "$(printf 'interval=1 N:U\ninterval=1 N:U\ninterval=1 N:U')" ] || fail "a folder's values: $values"
# Once an interval, the last one's too.
[ "$(sort -u "$work/folder.err")" = "tarnel-collectd: $folder: Error: Open Port (not a terminal: a folder, no serial port; name the port's device)" ] ||
    fail "a folder: says $(cat "$work/folder.err")"

# Nobody reads the output: the program ends, and says nothing.
PATH=$path timeout 20 tarnel-collectd -s "$work/own-state" "$prompt" >&- 2>"$work/closed.err"
status=$?
[ "$status" -ne 124 ] || fail "tarnel-collectd with its output closed ran on for 20 s"
[ ! -s "$work/closed.err" ] || fail "tarnel-collectd with its output closed says: $(cat "$work/closed.err")"

finish "collectd stored the readings of $prompt, $quiet (silent), $odd, $slash, $underscore," \
    "$slow (read by other runs too)${relative:+ and $relative}"
