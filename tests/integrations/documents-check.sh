#!/bin/sh
# The setups doc/integrations.md gives, run as their systems run them: the
# Home Assistant command_line sensor's command (sh -c), Telegraf's command
# (its words, no shell) and the cron lines (sh -c), each on an answering, a
# partly silent and a slow sensor while tarnel-mqtt reads the same sensor.
# Both keep the readings they obtained: each takes the lock of the device,
# and neither writes the other down. The command_line command keeps a line
# whose humidity is missing.
#   documents-check.sh PROGRAMS_DIR TOOL SENSOR_SIM INTEGRATIONS_MD MOSQUITTO PYTHON
. "$(dirname "$0")/common.sh"
document=$1
mosquitto=$2
python=$3
STATE_DIRECTORY=$work/state
export STATE_DIRECTORY

broker "$mosquitto" <<END
allow_anonymous true
persistence false
END
printf -- '-h 127.0.0.1\n-p %s\n' "$port" >"$work/broker.conf"

# The examples, one a line: how the system runs it (shell or exec), then
# the command, or its words, separated by tabs.
"$python" - "$document" >"$work/examples" <<'END' || fail "the examples of $document"
import re, sys, tomllib
text = open(sys.argv[1], encoding="utf-8").read()
commands = re.findall(r'^ *command: "(.*)"$', text, re.M)
assert len(commands) == 1, commands
print("shell\t" + commands[0].replace('\\"', '"'))
for block in re.findall(r"^```toml\n(.*?)^```", text, re.M | re.S):
    for words in tomllib.loads(block)["inputs"]["exec"][0]["commands"]:
        assert isinstance(words, list), "the string form of commands"
        print("exec\t" + "\t".join(words))
crons = re.findall(r"`\* \* \* \* \* root ([^`]*)`", text)
assert len(crons) >= 2, crons
for line in crons:
    print("shell\t" + line)
END
tab=$(printf '\t')
grep -q "^shell${tab}flock -w [0-9]* /run/lock/tarnel-ttyUSB0.lock tarnel -d /dev/ttyUSB0 -a -j " "$work/examples" ||
    fail "no command_line command for /dev/ttyUSB0 that takes its lock in $document: $(cat "$work/examples")"
grep -q "^exec${tab}flock${tab}-w${tab}[0-9]*${tab}/run/lock/tarnel-ttyUSB0.lock${tab}tarnel${tab}-d${tab}/dev/ttyUSB0${tab}" \
    "$work/examples" || fail "no Telegraf command for /dev/ttyUSB0 that takes its lock in $document: $(cat "$work/examples")"

sensor
prompt=$sensor_terminal
sensor --silent=GH
partial=$sensor_terminal
sensor --delay=400000 --sequential
slow=$sensor_terminal
full='{ "temperature": 23.4, "humidity": 45.6, "pressure": 1013.2, "name": "AB-1" }'
missing='{ "temperature": 23.4, "humidity": null, "pressure": 1013.2, "name": "AB-1" }'

runs=0
for case in "$prompt answering" "$partial partly-silent" "$slow slow"; do
    device=${case%% *}
    lock=/run/lock/tarnel-$(series_name "$(readlink -f "$device")").lock
    want=$full
    [ "$device" != "$partial" ] || want=$missing
    while IFS= read -r example; do
        kind=${example%%"$tab"*}
        example=$(printf '%s\n' "${example#*"$tab"}" |
            sed -e "s|/run/lock/tarnel-ttyUSB0.lock|$lock|g" -e "s|/dev/ttyUSB0|$device|g" \
                -e "s|/etc/tarnel/mqtt.conf|$work/broker.conf|g" -e "s|tarnel-prometheus |tarnel-prometheus -o $work |")
        # tarnel-mqtt and the example read the sensor at once.
        PATH=$path tarnel-mqtt -c "$work/broker.conf" "$device" 2>"$work/mqtt.err" &
        beside=$!
        rm -f "$work"/tarnel_*.prom
        if [ "$kind" = shell ]; then
            have=$(PATH=$path sh -c "$example" 2>"$work/example.err")
            status=$?
        else
            # Telegraf's words, split at the tabs.
            # shellcheck disable=SC2086  # split, and nothing else
            have=$(IFS=$tab && set -f && set -- $example && PATH=$path "$@" 2>"$work/example.err")
            status=$?
        fi
        wait "$beside" || fail "tarnel-mqtt beside [$example] on the $case sensor: $(cat "$work/mqtt.err")"
        runs=$((runs + 1))
        case $kind:$example in
            *tarnel-prometheus*)
                { [ "$status" -eq 0 ] && grep -q '^tarnel_temperature_celsius{.*} 23.4$' "$work"/tarnel_*.prom; } ||
                    fail "[$example] on the $case sensor: status $status: $(cat "$work"/tarnel_*.prom "$work/example.err")" ;;
            *tarnel-mqtt*)
                [ "$status" -eq 0 ] || fail "[$example] on the $case sensor: status $status: $(cat "$work/example.err")" ;;
            exec:*)
                # Telegraf ignores the status (ignore_error) and keeps the line.
                [ "$have" = "$want" ] || fail "[$example] on the $case sensor printed: $have" ;;
            *)
                { [ "$status" -eq 0 ] && [ "$have" = "$want" ]; } ||
                    fail "[$example] on the $case sensor: status $status: $have $(cat "$work/example.err")" ;;
        esac
    done <"$work/examples"
done

finish "the documented command_line, Telegraf and cron commands, $runs runs on an answering, a partly silent and a" \
    "slow sensor beside tarnel-mqtt, kept their readings"
