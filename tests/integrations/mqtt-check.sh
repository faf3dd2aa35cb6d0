#!/bin/sh
# tarnel-mqtt publishes to Debian's mosquitto broker, started here on
# 127.0.0.1 with a password file and an ACL, and read back with
# mosquitto_sub: for an answering sensor, a partly silent one with a hostile
# name, a silent one, and two whose paths once shared a name, Home
# Assistant's discovery messages (retained, valid JSON, with the keys due),
# the states and the availability. A run while another run of ours reads the
# device waits for it instead of saying offline. A wrong password fails with
# a clear message and status, and no password stands in any process's
# command line while the program runs.
#   mqtt-check.sh PROGRAMS_DIR TOOL SENSOR_SIM MOSQUITTO MOSQUITTO_PASSWD MOSQUITTO_SUB MOSQUITTO_PUB PYTHON
. "$(dirname "$0")/common.sh"
mosquitto=$1
mosquitto_passwd=$2
mosquitto_sub=$3
mosquitto_pub=$4
python=$5

sensor
prompt=$sensor_terminal
# say "}{<01>\<ff>é: JSON's quote, braces and backslash, a control byte, a
# byte that is no UTF-8 and a character that is.
hostile=736179202f227d7b015cffc3a9
sensor --silent=GH --reply=GN:"$hostile"0d0a
partial=$sensor_terminal
# shellcheck disable=SC2086  # the options split into words
sensor $silent
quiet=$sensor_terminal
pair_sensors

# The broker: a user that publishes, one that reads, nobody else.
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
password=$(secret)
reader_password=$(secret)
if ! "$mosquitto_passwd" -c -b "$work/passwords" tarnel "$password" >/dev/null ||
    ! "$mosquitto_passwd" -b "$work/passwords" reader "$reader_password" >/dev/null; then
    echo "FAIL: mosquitto_passwd"
    exit 1
fi
cat >"$work/acl" <<END
user tarnel
topic write tarnel/#
topic write homeassistant/#
user reader
topic read #
END
chmod 600 "$work/passwords" "$work/acl"
# As root the broker becomes its own user, which must read these.
if [ "$(id -u)" -eq 0 ]; then
    chown mosquitto "$work/passwords" "$work/acl" || exit 1
fi

# shellcheck disable=SC2317  # called by name by on_free_port
start_broker() {
    cat >"$work/mosquitto.conf" <<END
listener $1 127.0.0.1
allow_anonymous false
password_file $work/passwords
acl_file $work/acl
persistence false
log_dest stderr
END
    daemon "$work/mosquitto.log" "$mosquitto" -c "$work/mosquitto.conf"
    # shellcheck disable=SC2317  # called by name by the wait below
    started() { grep -q ' running$' "$work/mosquitto.log" || ! kill -0 "$daemon_pid" 2>/dev/null; }
    wait_until 20 started
}
on_free_port start_broker "$work/mosquitto.log" ||
    { echo "FAIL: the broker did not start: $(cat "$work/mosquitto.log")"; exit 1; }

# mosquitto_pub's options for tarnel-mqtt, and mosquitto_sub's own for the reader.
printf -- '-h 127.0.0.1\n-p %s\n-u tarnel\n-P %s\n' "$port" "$password" >"$work/broker.conf"
printf -- '-h 127.0.0.1\n-p %s\n-u tarnel\n-P wrong-%s\n' "$port" "$password" >"$work/wrong.conf"
mkdir "$work/reader" || exit 1
printf -- '-h 127.0.0.1\n-p %s\n-u reader\n-P %s\n' "$port" "$reader_password" >"$work/reader/mosquitto_sub"
subscribe() {
    XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t 'tarnel/#' -t 'homeassistant/#' -F %j "$@"
}
# A message on tarnel/check has arrived at the reader.
# shellcheck disable=SC2317  # called by name by the wait below
probed() { grep -q '"topic":"tarnel/check"' "$work/live"; }
# shellcheck disable=SC2317  # called by name by the wait below
probe() {
    XDG_CONFIG_HOME=$work/sender "$mosquitto_pub" -t tarnel/check -m probe
}
mkdir "$work/sender" && cp "$work/broker.conf" "$work/sender/mosquitto_pub" || exit 1

# The states are not retained: the reader listens from before the run.
daemon "$work/live" env XDG_CONFIG_HOME="$work/reader" "$mosquitto_sub" -t 'tarnel/#' -t 'homeassistant/#' -F %j
live_pid=$daemon_pid
wait_until 10 eval 'probe && probed' || fail "the reader gets nothing: $(cat "$work/live" "$work/mosquitto.log")"

PATH=$path tarnel-mqtt -c "$work/broker.conf" "$prompt" "$partial" "$quiet" "$slash" "$underscore" 2>"$work/run.err"
status=$?
[ "$status" -eq 0 ] || fail "tarnel-mqtt: exit status $status: $(cat "$work/run.err")"
# Five states, then the reader is done.
# shellcheck disable=SC2317  # called by name by the wait below
states() { [ "$(grep -c '"topic":"tarnel/[^"]*/state"' "$work/live")" -ge 5 ]; }
wait_until 10 states || fail "not every state arrived: $(cat "$work/live")"
stop "$live_pid"
# Three discovery messages and the availability of each device stay.
subscribe -C 20 -W 10 >"$work/retained" || fail "the retained messages did not arrive: $(cat "$work/retained")"
cat "$work/live" "$work/retained" >"$work/messages"

expected() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(series_name "$1")" "$2" "$3" "$4" "$5" "$6"
}
{
    expected "$prompt" online 23.4 45.6 1013.2 "$(printf AB-1 | od -An -tx1 | tr -d ' \n')"
    expected "$partial" online 23.4 null 1013.2 "$hostile"
    expected "$quiet" offline null null null ''
    expected "$slash" online 11.1 45.6 1013.2 41422d31
    expected "$underscore" online 22.2 45.6 1013.2 41422d31
} >"$work/expected"
"$python" "$(dirname "$0")/mqtt-messages.py" "$work/messages" "$work/expected" 60 || failed=1

# Another run of ours reads a slow sensor (four replies 400 ms late, one at
# a time: longer than the tool waits for a port another program holds):
# tarnel-mqtt waits for it and reads the sensor itself.
sensor --delay=400000 --sequential
slow=$sensor_terminal
availability="tarnel/$(series_name "$slow")/availability"
PATH=$path tarnel-prometheus -o "$work" "$slow" &
first=$!
sleep 0.3
PATH=$path tarnel-mqtt -c "$work/broker.conf" "$slow" 2>"$work/run.err"
status=$?
wait "$first"
[ "$status" -eq 0 ] || fail "tarnel-mqtt while another run reads the device: exit status $status: $(cat "$work/run.err")"
have=$(XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t "$availability" -C 1 -W 10)
[ "$have" = online ] || fail "$availability after a run while another run read the device: $have"

# A wrong password: mosquitto_pub's own words, and the status of a message
# not published.
PATH=$path tarnel-mqtt -c "$work/wrong.conf" "$prompt" 2>"$work/wrong.err"
status=$?
[ "$status" -eq 2 ] || fail "tarnel-mqtt with a wrong password: exit status $status, expected 2"
if ! grep -q '^tarnel-mqtt: .*not authorised' "$work/wrong.err" || [ "$(wc -l <"$work/wrong.err")" -ne 1 ]; then
    fail "tarnel-mqtt with a wrong password says: $(cat "$work/wrong.err")"
fi

# No password in any command line while the program runs: a mosquitto_pub
# that takes its time lets every one of its runs be seen.
mkdir "$work/slow-pub" || exit 1
printf '#!/bin/sh\nsleep 0.3\nexec %s "$@"\n' "$mosquitto_pub" >"$work/slow-pub/mosquitto_pub"
chmod 755 "$work/slow-pub" "$work/slow-pub/mosquitto_pub"
PATH=$work/slow-pub:$path tarnel-mqtt -c "$work/broker.conf" "$prompt" 2>"$work/run.err" &
program=$!
seen=0
while kill -0 "$program" 2>/dev/null; do
    command_lines=$(cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\0' ' ')
    case $command_lines in
        *"$password"*) fail "tarnel's password in a command line" ;;
        *"$reader_password"*) fail "the reader's password in a command line" ;;
    esac
    # The slow mosquitto_pub's own command line, seen while it waits.
    if grep -a -q -F "$work/slow-pub/mosquitto_pub" /proc/[0-9]*/cmdline 2>/dev/null; then
        seen=$((seen + 1))
    fi
    # Often enough to see each of its runs, not so often as to slow it.
    sleep 0.05
done
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "tarnel-mqtt with a slow mosquitto_pub: exit status $status: $(cat "$work/run.err")"
[ "$seen" -gt 0 ] || fail "no mosquitto_pub seen in the process list while tarnel-mqtt ran"

finish "mosquitto on 127.0.0.1:$port got discovery, states and availability of $prompt, $partial (partly silent," \
    "a hostile name), $quiet (silent), $slash and $underscore; a run waited for another; a wrong password" \
    "refused; no password in the command lines, $seen of them seen while mosquitto_pub ran"
