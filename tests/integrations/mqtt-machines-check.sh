#!/bin/sh
# Machines that each read a sensor on /dev/ttyUSB0, all with the same host
# name as cloned SD cards have, publish to one mosquitto broker: each is its
# own device in Home Assistant, with its own topics, unique_ids and device
# identifier, and no message holds a machine's id. Each machine is a mount
# and UTS namespace of its own (as root only) with its host name, its
# /etc/machine-id, its /dev that holds its sensor as ttyUSB0 and its
# /run/lock. A machine's node stays the same from run to run; a machine
# without an id publishes under the node it is given, and is refused
# without one. Renamed (-n), with the device under another name and with
# the discovery turned off (-D), they clear what they retained before once
# it is provably theirs and no one's; the rest is removed for good (-r),
# whatever the broker holds for the device. No retained topic is left that
# no machine publishes.
#   mqtt-machines-check.sh PROGRAMS_DIR TOOL SENSOR_SIM MOSQUITTO MOSQUITTO_SUB MOSQUITTO_PUB PYTHON
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --uts true 2>/dev/null; then
    echo "SKIP: machines are namespaces of their own, which only root can make here"
    exit 77
fi
. "$(dirname "$0")/common.sh"
mosquitto=$1
mosquitto_sub=$2
mosquitto_pub=$3
python=$4
here=$(dirname "$0")

# The broker's uptime every second: what proves that no restart lost a
# publisher's last records.
broker "$mosquitto" <<END
allow_anonymous true
persistence false
sys_interval 1
END
printf -- '-h 127.0.0.1\n-p %s\n' "$port" >"$work/broker.conf"
subscribe() {
    "$mosquitto_sub" -h 127.0.0.1 -p "$port" -F %j "$@"
}

# A machine: MACHINE is its folder, which holds its machine-id; the sensor's
# terminal becomes its /dev/ttyUSB0. Runs tarnel-mqtt there with ARGUMENTs.
#   on_machine MACHINE TERMINAL ARGUMENT...
on_machine() {
    machine=$1
    terminal=$2
    shift 2
    mkdir -p "$machine/real-dev" "$machine/state" || return 1
    # shellcheck disable=SC2016  # expanded by the machine's shell
    PATH=$path STATE_DIRECTORY=$machine/state unshare --mount --uts sh -e -c '
        machine=$1 terminal=$2
        shift 2
        mount --make-rprivate /
        hostname raspberrypi
        mount --rbind /dev "$machine/real-dev"
        mount -t tmpfs -o mode=755 tarnel-dev /dev
        for node in null zero random urandom tty; do
            : >"/dev/$node"
            mount --bind "$machine/real-dev/$node" "/dev/$node"
        done
        mkdir /dev/pts
        mount --bind "$machine/real-dev/pts" /dev/pts
        ln -s "$terminal" /dev/ttyUSB0
        ln -s "$terminal" /dev/ttyACM0
        mount -t tmpfs -o mode=1777 tarnel-lock /run/lock
        if [ -e /etc/machine-id ]; then
            mount --bind "$machine/machine-id" /etc/machine-id
        else
            # A system without one: the machine has an /etc of its own.
            mkdir -p "$machine/etc" "$machine/etc-work"
            mount -t overlay tarnel-etc -o "lowerdir=/etc,upperdir=$machine/etc,workdir=$machine/etc-work" /etc
            cp "$machine/machine-id" /etc/machine-id
        fi
        # Where D-Bus keeps it, a link to it or a copy.
        if [ -f /var/lib/dbus/machine-id ]; then
            mount --bind "$machine/machine-id" /var/lib/dbus/machine-id
        fi
        exec tarnel-mqtt -i 2 -T 3 "$@"' machine "$machine" "$terminal" "$@"
}

sensor --temperature=11.1
greenhouse=$sensor_terminal
sensor --temperature=22.2
cellar=$sensor_terminal
sensor --temperature=-3.3
attic=$sensor_terminal
for machine in greenhouse cellar attic; do
    mkdir "$work/$machine" || exit 1
done
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$work/greenhouse/machine-id"
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$work/cellar/machine-id"
# A fresh image's: empty until the first boot.
: >"$work/attic/machine-id"
for machine in greenhouse cellar; do
    echo >>"$work/$machine/machine-id"
done

daemon "$work/live" "$mosquitto_sub" -h 127.0.0.1 -p "$port" -t 'tarnel/#' -t 'homeassistant/#' -F %j
live_pid=$daemon_pid
# shellcheck disable=SC2317  # called by name by the wait below
probed() {
    "$mosquitto_pub" -h 127.0.0.1 -p "$port" -t tarnel/check -m probe && grep -q '"topic":"tarnel/check"' "$work/live"
}
wait_until 10 probed || fail "the reader gets nothing: $(cat "$work/live" "$work/mosquitto.log")"
on_machine "$work/greenhouse" "$greenhouse" -c "$work/broker.conf" /dev/ttyUSB0 2>"$work/run.err" ||
    fail "tarnel-mqtt on the greenhouse's machine: $(cat "$work/run.err")"
on_machine "$work/cellar" "$cellar" -c "$work/broker.conf" ttyUSB0 2>"$work/run.err" ||
    fail "tarnel-mqtt on the cellar's machine: $(cat "$work/run.err")"
on_machine "$work/attic" "$attic" -c "$work/broker.conf" ttyUSB0 2>"$work/run.err"
status=$?
[ "$status" -eq 1 ] || fail "tarnel-mqtt on a machine without an id: exit status $status"
want="tarnel-mqtt: no machine id in /etc/machine-id to name this machine by: name it with -n NODE"
[ "$(cat "$work/run.err")" = "$want" ] || fail "tarnel-mqtt on a machine without an id says: $(cat "$work/run.err")"
on_machine "$work/attic" "$attic" -c "$work/broker.conf" -n attic-1 ttyUSB0 2>"$work/run.err" ||
    fail "tarnel-mqtt -n attic-1 on the attic's machine: $(cat "$work/run.err")"

# shellcheck disable=SC2317  # called by name by the wait below
states() { [ "$(grep -c '"topic":"tarnel/[^"]*/state"' "$work/live")" -ge 3 ]; }
wait_until 10 states || fail "not every state arrived: $(cat "$work/live")"
stop "$live_pid"
subscribe -t 'tarnel/#' -t 'homeassistant/#' -W 2 >"$work/retained"
cat "$work/live" "$work/retained" >"$work/messages"

# Each machine's node, by the temperature its state holds.
node_of() {
    sed -n '/temperature[^,]*: '"$1"',/s|.*"topic":"tarnel/\([^/"]*\)/ttyUSB0/state".*|\1|p' "$work/live"
}
greenhouse_node=$(node_of 11.1)
cellar_node=$(node_of 22.2)
for node in "$greenhouse_node" "$cellar_node"; do
    printf '%s\n' "$node" | grep -q '^[0-9a-f]\{12\}$' || fail "a machine's node: [$node]: $(cat "$work/live")"
done
[ "$greenhouse_node" != "$cellar_node" ] || fail "two machines share the node $cellar_node"
for machine in greenhouse cellar; do
    ! grep -q -F "$(cat "$work/$machine/machine-id")" "$work/messages" || fail "the $machine's machine id in a message"
done

path_hex=$(printf /dev/ttyUSB0 | od -An -tx1 | tr -d ' \n')
name_hex=$(printf AB-1 | od -An -tx1 | tr -d ' \n')
{
    printf '%s\tttyUSB0\t%s\tonline\t11.1\t45.6\t1013.2\t%s\n' "$greenhouse_node" "$path_hex" "$name_hex"
    printf '%s\tttyUSB0\t%s\tonline\t22.2\t45.6\t1013.2\t%s\n' "$cellar_node" "$path_hex" "$name_hex"
    printf 'attic-1\tttyUSB0\t%s\tonline\t-3.3\t45.6\t1013.2\t%s\n' "$path_hex" "$name_hex"
} >"$work/expected"
"$python" "$here/mqtt-messages.py" "$work/messages" "$work/expected" 2 || failed=1

# The greenhouse's machine, run again, publishes under the same node.
daemon "$work/again" "$mosquitto_sub" -h 127.0.0.1 -p "$port" -t "tarnel/$greenhouse_node/ttyUSB0/state" \
    -t tarnel/check -F %j
again=$daemon_pid
# shellcheck disable=SC2317  # called by name by the wait below
listening() {
    "$mosquitto_pub" -h 127.0.0.1 -p "$port" -t tarnel/check -m probe && grep -q '"topic":"tarnel/check"' "$work/again"
}
wait_until 10 listening || fail "the second reader gets nothing"
on_machine "$work/greenhouse" "$greenhouse" -c "$work/broker.conf" /dev/ttyUSB0 2>"$work/run.err" ||
    fail "tarnel-mqtt on the greenhouse's machine again: $(cat "$work/run.err")"
wait_until 10 grep -q 'temperature[^,]*: 11.1,' "$work/again" || fail "the greenhouse's second run: $(cat "$work/again")"
stop "$again"

# Each machine renamed or reconfigured, and run every interval (2 s): once
# the former node's or device's record has gone three intervals without a
# run while this machine ran all along, a run clears what it retained, and
# says so once. The attic has no machine id: nothing proves the former
# node its own, and it stays.
#   reconfigured MACHINE TERMINAL ARGUMENT...
reconfigured() {
    who=$1
    sensed=$2
    shift 2
    on_machine "$work/$who" "$sensed" -c "$work/broker.conf" "$@" 2>>"$work/$who.err" ||
        fail "tarnel-mqtt $* on the $who's machine: $(cat "$work/$who.err")"
}
for round in 1 2 3 4 5 6; do
    reconfigured greenhouse "$greenhouse" -n greenhouse /dev/ttyUSB0
    reconfigured cellar "$cellar" ttyACM0
    reconfigured attic "$attic" -n attic-2 -D ttyUSB0
    [ "$round" -eq 6 ] || sleep 1.5
done
for who in greenhouse cellar attic; do
    case $who in
        greenhouse) want="tarnel-mqtt: cleared what tarnel_${greenhouse_node}_ttyUSB0 retained, which this machine no longer publishes" ;;
        cellar) want="tarnel-mqtt: cleared what tarnel_${cellar_node}_ttyUSB0 retained, which this machine no longer publishes" ;;
        attic) want= ;;
    esac
    [ "$(cat "$work/$who.err")" = "$want" ] || fail "the $who's machine reconfigured says: $(cat "$work/$who.err")"
done
# The cellar's machine is gone, and so is the attic's former node: another
# machine removes their devices for good.
PATH=$path tarnel-mqtt -c "$work/broker.conf" -n "$cellar_node" -r ttyACM0 2>"$work/run.err" ||
    fail "tarnel-mqtt -r for the cellar: $(cat "$work/run.err")"
want="tarnel-mqtt: cleared what tarnel_${cellar_node}_ttyACM0 retained: homeassistant/device/tarnel_${cellar_node}_ttyACM0/config, tarnel/$cellar_node/ttyACM0/availability, tarnel/$cellar_node/ttyACM0/owner"
[ "$(cat "$work/run.err")" = "$want" ] || fail "tarnel-mqtt -r for the cellar says: $(cat "$work/run.err")"
PATH=$path tarnel-mqtt -c "$work/broker.conf" -n attic-1 -r ttyUSB0 2>"$work/run.err" ||
    fail "tarnel-mqtt -r for attic-1: $(cat "$work/run.err")"
PATH=$path tarnel-mqtt -c "$work/broker.conf" -n attic-1 -r ttyUSB0 2>"$work/run.err" ||
    fail "tarnel-mqtt -r for attic-1 again: $(cat "$work/run.err")"
[ "$(cat "$work/run.err")" = "tarnel-mqtt: the broker holds nothing for tarnel_attic-1_ttyUSB0: nothing to clear" ] ||
    fail "tarnel-mqtt -r for attic-1 again says: $(cat "$work/run.err")"
subscribe -t 'tarnel/#' -t 'homeassistant/#' -W 2 | sed 's|.*"topic":"\([^"]*\)".*|\1|' | sort >"$work/left"
cat >"$work/owned" <<END
homeassistant/device/tarnel_greenhouse_ttyUSB0/config
tarnel/attic-2/ttyUSB0/availability
tarnel/attic-2/ttyUSB0/owner
tarnel/greenhouse/ttyUSB0/availability
tarnel/greenhouse/ttyUSB0/owner
END
[ "$(cat "$work/left")" = "$(cat "$work/owned")" ] ||
    fail "retained after the machines were renamed and reconfigured: $(cat "$work/left")"

finish "three machines with the host name raspberrypi and a sensor on /dev/ttyUSB0 each: the nodes" \
    "$greenhouse_node, $cellar_node and attic-1 (given, the machine has no id) on one broker; renamed," \
    "reconfigured and one removed, they left retained only what they publish"
