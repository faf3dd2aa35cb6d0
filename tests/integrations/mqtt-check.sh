#!/bin/sh
# tarnel-mqtt publishes to Debian's mosquitto broker, started here on
# 127.0.0.1 with a password file and an ACL, and read back with
# mosquitto_sub: for an answering sensor, a partly silent one with a hostile
# name, a silent one, one under a hostile path and two whose paths once
# shared a name, Home Assistant's device discovery messages (retained, valid
# JSON, with the keys due), the states and the availability; what an earlier
# version retained is cleared. A run while another run of ours reads the
# device waits for it instead of saying offline. A missed name renames
# nothing. A wrong password and a topic the ACL refuses fail with one clear
# line and status 2 (MQTT 5; MQTT 3.1.1 cannot tell a refused message), a
# broker of MQTT 3.1.1 alone still gets the messages, and each of three
# addresses where no broker answers ends the run within its deadline.
#   mqtt-check.sh PROGRAMS_DIR TOOL SENSOR_SIM MOSQUITTO MOSQUITTO_PASSWD MOSQUITTO_SUB MOSQUITTO_PUB PYTHON
. "$(dirname "$0")/common.sh"
mosquitto=$1
mosquitto_passwd=$2
mosquitto_sub=$3
mosquitto_pub=$4
python=$5
here=$(dirname "$0")
times=
# What a run notes for good stays in the work folder.
STATE_DIRECTORY=$work/state
export STATE_DIRECTORY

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
# A path with a quote, a backslash, a tab, a byte that is no UTF-8 and a
# character that is.
sensor --temperature=5.5 --link="$(printf '%s/h"\\\t\377\303\251' "$devices")"
odd=$sensor_terminal
# A device that is not there.
gone=$devices/gone

# The broker: a user that publishes, one that may publish the discovery
# only, one that reads, nobody else.
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
password=$(secret)
reader_password=$(secret)
if ! "$mosquitto_passwd" -c -b "$work/passwords" tarnel "$password" >/dev/null ||
    ! "$mosquitto_passwd" -b "$work/passwords" limited "$password" >/dev/null ||
    ! "$mosquitto_passwd" -b "$work/passwords" reader "$reader_password" >/dev/null; then
    echo "FAIL: mosquitto_passwd"
    exit 1
fi
cat >"$work/acl" <<END
user tarnel
topic readwrite tarnel/#
topic readwrite homeassistant/#
user limited
topic write homeassistant/#
user reader
topic read #
END
chmod 600 "$work/passwords" "$work/acl"
# As root the broker becomes its own user, which must read these.
if [ "$(id -u)" -eq 0 ]; then
    chown mosquitto "$work/passwords" "$work/acl" || exit 1
fi

broker "$mosquitto" <<END
allow_anonymous false
password_file $work/passwords
acl_file $work/acl
persistence false
END

# mosquitto_pub's options for tarnel-mqtt, and mosquitto_sub's own for the reader.
options() { printf -- '-h 127.0.0.1\n-p %s\n-u %s\n-P %s\n' "$1" "$2" "$3"; }
options "$port" tarnel "$password" >"$work/broker.conf"
options "$port" tarnel "wrong-$password" >"$work/wrong.conf"
options "$port" limited "$password" >"$work/limited.conf"
{ options "$port" limited "$password"; echo '-V mqttv311'; } >"$work/limited-311.conf"
mkdir "$work/reader" || exit 1
options "$port" reader "$reader_password" >"$work/reader/mosquitto_sub"
subscribe() {
    XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t 'tarnel/#' -t 'homeassistant/#' -F %j "$@"
}
# A message on tarnel/check has arrived at the reader.
# shellcheck disable=SC2317  # called by name by the wait below
probed() { grep -q '"topic":"tarnel/check"' "$work/live"; }
mkdir "$work/sender" && cp "$work/broker.conf" "$work/sender/mosquitto_pub" || exit 1
send() {
    XDG_CONFIG_HOME=$work/sender "$mosquitto_pub" "$@"
}

# What the version before nodes retained for the answering sensor, whose
# first run of this version clears it.
former=$(series_name "$prompt")
for quantity in temperature humidity pressure; do
    send -r -t "homeassistant/sensor/tarnel_$former/$quantity/config" -m '{"name": "Temperature"}' || exit 1
done
send -r -t "tarnel/$former/availability" -m online || exit 1

# The states are not retained: the reader listens from before the run.
daemon "$work/live" env XDG_CONFIG_HOME="$work/reader" "$mosquitto_sub" -t 'tarnel/#' -t 'homeassistant/#' -F %j
live_pid=$daemon_pid
wait_until 10 eval 'send -t tarnel/check -m probe && probed' ||
    fail "the reader gets nothing: $(cat "$work/live" "$work/mosquitto.log")"

PATH=$path tarnel-mqtt -c "$work/broker.conf" "$prompt" "$partial" "$quiet" "$slash" "$underscore" "$odd" "$gone" \
    2>"$work/run.err"
status=$?
# Two devices gave nothing: a line each, and the status that says so.
[ "$status" -eq 3 ] || fail "tarnel-mqtt with a silent and a missing device: exit status $status: $(cat "$work/run.err")"
want="tarnel-mqtt: $quiet: the sensor did not answer; published offline
tarnel-mqtt: $gone: Error: Open Port (no such device: check the name, or plug the adapter in); published offline"
[ "$(cat "$work/run.err")" = "$want" ] || fail "tarnel-mqtt with a silent and a missing device says: $(cat "$work/run.err")"
# Seven states, then the reader is done.
# shellcheck disable=SC2317  # called by name by the wait below
states() { [ "$(grep -c '"topic":"tarnel/[^"]*/state"' "$work/live")" -ge 7 ]; }
wait_until 10 states || fail "not every state arrived: $(cat "$work/live")"
stop "$live_pid"
# The discovery message and the availability of each device stay.
subscribe -W 3 >"$work/retained"
cat "$work/live" "$work/retained" >"$work/messages"

# This machine's node: twelve hexadecimal digits, and not its machine id.
node=$(sed -n 's|.*"topic":"tarnel/\([^/"]*\)/'"$former"'/state".*|\1|p' "$work/live")
printf '%s\n' "$node" | grep -q '^[0-9a-f]\{12\}$' || fail "the node of this machine: [$node]"
if [ -r /etc/machine-id ] && grep -q -F "$(cat /etc/machine-id)" "$work/messages"; then
    fail "the machine id in a message"
fi

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
expected() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$node" "$(series_name "$1")" "$(hex "$1")" "$2" "$3" "$4" "$5" "$6"
}
{
    expected "$prompt" online 23.4 45.6 1013.2 "$(hex AB-1)"
    expected "$partial" online 23.4 null 1013.2 "$hostile"
    expected "$quiet" offline null null null ''
    expected "$slash" online 11.1 45.6 1013.2 "$(hex AB-1)"
    expected "$underscore" online 22.2 45.6 1013.2 "$(hex AB-1)"
    expected "$odd" online 5.5 45.6 1013.2 "$(hex AB-1)"
    expected "$gone" offline null null null ''
} >"$work/expected"
"$python" "$here/mqtt-messages.py" "$work/messages" "$work/expected" 60 || failed=1

# One missed name renames nothing: the device keeps its name, and the
# message leaves out the model that Home Assistant keeps.
named=$devices/named
sensor --link="$named"
first=$sensor_pid
discovery_of_named="homeassistant/device/tarnel_${node}_$(series_name "$named")/config"
PATH=$path tarnel-mqtt -c "$work/broker.conf" "$named" 2>"$work/run.err" || fail "tarnel-mqtt $named: $(cat "$work/run.err")"
before=$(XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t "$discovery_of_named" -C 1 -W 10)
stop "$first"
rm -f "$named"
sensor --silent=GN --link="$named"
PATH=$path tarnel-mqtt -c "$work/broker.conf" "$named" 2>"$work/run.err" ||
    fail "tarnel-mqtt $named without its name: $(cat "$work/run.err")"
after=$(XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t "$discovery_of_named" -C 1 -W 10)
"$python" - "$before" "$after" <<'END' || fail "the discovery of $named before and after a missed name: $before $after"
import json, sys
before, after = (json.loads(text) for text in sys.argv[1:])
assert before["dev"]["name"] == after["dev"]["name"], "renamed"
assert before["dev"]["model"] == "AB-1" and "model" not in after["dev"], "the model"
END

# Another run of ours reads a slow sensor (four replies 400 ms late, one at
# a time: longer than the tool waits for a port another program holds):
# tarnel-mqtt waits for it and reads the sensor itself.
sensor --delay=400000 --sequential
slow=$sensor_terminal
availability="tarnel/$node/$(series_name "$slow")/availability"
PATH=$path tarnel-prometheus -o "$work" "$slow" &
first=$!
sleep 0.3
PATH=$path tarnel-mqtt -c "$work/broker.conf" "$slow" 2>"$work/run.err"
status=$?
wait "$first"
[ "$status" -eq 0 ] || fail "tarnel-mqtt while another run reads the device: exit status $status: $(cat "$work/run.err")"
have=$(XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t "$availability" -C 1 -W 10)
[ "$have" = online ] || fail "$availability after a run while another run read the device: $have"

# Without -c, mosquitto_pub's own options file, where XDG_CONFIG_HOME is not
# set: the user's ~/.config.
mkdir -p "$work/home/.config" && cp "$work/broker.conf" "$work/home/.config/mosquitto_pub" || exit 1
env -u XDG_CONFIG_HOME HOME="$work/home" PATH="$path" tarnel-mqtt "$prompt" 2>"$work/run.err" ||
    fail "tarnel-mqtt with the options in ~/.config/mosquitto_pub: $(cat "$work/run.err")"

# Runs that fail: the options, then the status and the one line each must
# give. A topic that the ACL refuses is a failure that MQTT 5 reports, and
# MQTT 3.1.1 cannot.
#   failing OPTIONS STATUS LINE
failing() {
    PATH=$path tarnel-mqtt -c "$1" "$prompt" 2>"$work/failing.err"
    status=$?
    [ "$status" -eq "$2" ] || fail "tarnel-mqtt -c $1: exit status $status, expected $2: $(cat "$work/failing.err")"
    [ "$(cat "$work/failing.err")" = "$3" ] || fail "tarnel-mqtt -c $1 says: $(cat "$work/failing.err")"
}
failing "$work/wrong.conf" 2 \
    "tarnel-mqtt: the broker at 127.0.0.1:$port refused the connection: not authorised: check the user and password"
failing "$work/limited.conf" 2 \
    "tarnel-mqtt: the broker at 127.0.0.1:$port refused the message on tarnel/$node/$former/owner: Not authorized"
failing "$work/limited-311.conf" 0 ""

# Where no broker answers, each run ends within its deadline of 3 s: a
# port that drops the connection attempt, a server that is no broker, and a
# peer that never answers. A broker that speaks MQTT 3.1.1 alone still gets
# every message.
for kind in drop ssh silent v311; do
    daemon "$work/$kind.port" "$python" "$here/mqtt-peers.py" "$kind" "$work/$kind.messages"
    wait_until 10 test -s "$work/$kind.port" || fail "no $kind peer: $(cat "$work/$kind.port")"
    peer=$(head -n 1 "$work/$kind.port")
    printf -- '-h 127.0.0.1\n-p %s\n' "$peer" >"$work/$kind.conf"
    start=$(date +%s%N)
    PATH=$path tarnel-mqtt -c "$work/$kind.conf" -T 3 "$prompt" 2>"$work/$kind.err"
    status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$took" -le 3500 ] || fail "tarnel-mqtt with the $kind peer took $took ms, past its deadline of 3 s"
    case $kind in
        drop | silent) want="tarnel-mqtt: no MQTT broker answered at 127.0.0.1:$peer within the run's 3 s (-T)" ;;
        ssh) want="tarnel-mqtt: 127.0.0.1:$peer answered, but not as an MQTT broker does: is it the broker's port, with or without TLS as the broker wants?" ;;
        v311) want= ;;
    esac
    [ "$status" -eq "$([ -n "$want" ] && echo 2 || echo 0)" ] ||
        fail "tarnel-mqtt with the $kind peer: exit status $status: $(cat "$work/$kind.err")"
    [ "$(cat "$work/$kind.err")" = "$want" ] || fail "tarnel-mqtt with the $kind peer says: $(cat "$work/$kind.err")"
    times="$times $kind $took ms,"
done
# Without -T, the deadline is five sixths of the interval: 4 s of 5.
start=$(date +%s%N)
PATH=$path tarnel-mqtt -c "$work/silent.conf" -i 5 "$prompt" 2>"$work/silent.err"
took=$((($(date +%s%N) - start) / 1000000))
{ [ "$took" -ge 3900 ] && [ "$took" -le 4500 ]; } || fail "tarnel-mqtt -i 5 with the silent peer took $took ms, not 4 s"
grep -q "within the run's 4 s" "$work/silent.err" || fail "tarnel-mqtt -i 5 with the silent peer says: $(cat "$work/silent.err")"
grep -q "^tarnel/$node/$former/state 0 {" "$work/v311.messages" ||
    fail "the broker of MQTT 3.1.1 got no state: $(cat "$work/v311.messages")"

finish "mosquitto on 127.0.0.1:$port got device discovery, states and availability of $prompt, $partial" \
    "(partly silent, a hostile name), $quiet (silent), $slash, $underscore, a hostile path and a missing device;" \
    "the former topics cleared; a missed name renamed nothing; a run waited for another; a wrong password and an" \
    "ACL refused; unreachable brokers ended in time:$times"
