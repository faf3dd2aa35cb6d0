#!/bin/sh
# The Zabbix agent's UserParameters that doc/integrations.md gives, run by
# Debian's zabbix_agentd -t on an answering, a partly silent and a silent
# sensor: the master item's JSON holds every value or null, and even the
# silent sensor's run ends well inside the documented Timeout.
#   zabbix-check.sh PROGRAMS_DIR TOOL SENSOR_SIM INTEGRATIONS_MD ZABBIX_AGENTD
. "$(dirname "$0")/common.sh"
document=$1
agentd=$2

# The documented agent configuration: the block that holds UserParameter.
awk '/^```/ { if (inblock) { if (found) exit; inblock = 0; body = "" } else inblock = 1; next }
     inblock { body = body $0 "\n"; if ($0 ~ /^UserParameter=tarnel/) found = 1 }
     END { printf "%s", body }' "$document" >"$work/tarnel.conf"
# shellcheck disable=SC2016  # the agent's $1, not the shell's
line='UserParameter=tarnel.sensor[*],flock -w 5 /run/lock/tarnel-$1.lock tarnel -d /dev/$1 -a -j'
grep -qxF "$line" "$work/tarnel.conf" ||
    { echo "FAIL: no UserParameter tarnel.sensor[*] that takes the lock in $document: $(cat "$work/tarnel.conf")"; exit 1; }
timeout=$(sed -n 's/^Timeout=//p' "$work/tarnel.conf")
# Above the lock's wait and the run's bound: 5 s and about 12 s (man tarnel).
if [ -z "$timeout" ] || [ "$timeout" -le 17 ] || [ "$timeout" -gt 30 ]; then
    fail "the documented Timeout ($timeout) is not between the lock's wait and the run's bound, 17 s, and 30 s"
fi
# The devices and their locks in the work folder.
mkdir "$work/lock" || exit 1
chown "$user:$group" "$work/lock"
{
    sed "s|/run/lock/|$work/lock/|; s|/dev/\\\$1|$devices/\\\$1|" "$work/tarnel.conf"
    echo "LogType=console"
    echo "PidFile=$work/zabbix_agentd.pid"
    echo "AllowRoot=1"
} >"$work/zabbix_agentd.conf"

sensor --link="$devices/answering"
sensor --link="$devices/partly" --silent=GH
# shellcheck disable=SC2086  # the options are meant to split
sensor --link="$devices/quiet" $silent

# KEY's value as the agent's test prints it: "KEY  [t|VALUE]".
item() {
    PATH=$path "$agentd" -c "$work/zabbix_agentd.conf" -t "$1" 2>"$work/agent.err"
}
expect() {
    start=$(date +%s)
    got=$(item "tarnel.sensor[$1]")
    seconds=$(($(date +%s) - start))
    want="tarnel.sensor[$1]"
    want=$(printf '%-46s[t|%s]' "$want" "$2")
    # The agent pads the key to a width of its own: compare from the value.
    [ "${got#*\[t|}" = "${want#*\[t|}" ] || fail "$1: '$got', not '[t|$2]' ($(cat "$work/agent.err"))"
    [ "$seconds" -lt "$timeout" ] || fail "$1: $seconds s, not within Timeout=$timeout"
}
expect answering '{ "temperature": 23.4, "humidity": 45.6, "pressure": 1013.2, "name": "AB-1" }'
expect partly '{ "temperature": 23.4, "humidity": null, "pressure": 1013.2, "name": "AB-1" }'
expect quiet '{ "temperature": null, "humidity": null, "pressure": null, "name": "UNKNOWN" }'

finish "zabbix: the documented UserParameter's values through zabbix_agentd -t"
