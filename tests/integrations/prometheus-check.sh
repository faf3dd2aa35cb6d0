#!/bin/sh
# tarnel-prometheus writes for Debian's node exporter, which serves it over
# HTTP: a sensor's readings, name and device, a silent sensor as tarnel_up 0
# without samples, and between them infinite readings, a missing humidity and
# a name that needs escaping and is not UTF-8. Every file parses: a device
# path that is no UTF-8 and a UTF-8 name cut inside a character too. Two
# paths that looked alike keep a file each; a run that finds the device read
# by another run waits for it instead of writing it down; a name under /dev
# is that node, not COM1; a run on a device that is gone replaces what its
# last run wrote; what no file can be named after is refused in one line.
#   prometheus-check.sh PROGRAMS_DIR TOOL SENSOR_SIM NODE_EXPORTER CURL
. "$(dirname "$0")/common.sh"
exporter=$1
curl=$2

sensor
prompt=$sensor_terminal
prompt_pid=$sensor_pid
# shellcheck disable=SC2086  # the options split into words
sensor $silent
quiet=$sensor_terminal
# say "hi" \o/ caf<e9>: a quote and a backslash to escape, a Latin-1 byte.
sensor --temperature=-inf --silent=GH --pressure=inf --reply=GN:7361792022686922205c6f2f20636166e90d0a
odd=$sensor_terminal
# 32 times é, of which the tool keeps 62 bytes: the 31 whole ones.
sensor --reply=GN:"$(printf 'c3a9%.0s' $(seq 32))"0d0a
cut=$sensor_terminal
# Paths that gave one file name, and one that is no UTF-8.
pair_sensors
latin=$(printf '%s/caf\351' "$devices")
sensor --temperature=33.3 --link="$latin"

textfiles=$work/textfile
mkdir "$textfiles" || exit 1
# shellcheck disable=SC2317  # called by name by on_free_port
start_exporter() {
    daemon "$work/exporter.log" "$exporter" --web.listen-address="127.0.0.1:$1" \
        --collector.disable-defaults --collector.textfile --collector.textfile.directory="$textfiles" \
        --web.disable-exporter-metrics
    # shellcheck disable=SC2317  # called by name by the wait below
    ready() { "$curl" -sf -o /dev/null "http://127.0.0.1:$1/metrics" || ! kill -0 "$daemon_pid" 2>/dev/null; }
    wait_until 20 ready "$1"
}
on_free_port start_exporter "$work/exporter.log" ||
    { echo "FAIL: the node exporter did not start: $(cat "$work/exporter.log")"; exit 1; }

scrape() {
    "$curl" -sf "http://127.0.0.1:$port/metrics" >"$work/metrics" || fail "no scrape: $(cat "$work/exporter.log")"
    grep -qx 'node_textfile_scrape_error 0' "$work/metrics" ||
        fail "the node exporter rejects a file: $(grep -i error "$work/exporter.log")"
    grep '^tarnel_' "$work/metrics"
}

# A caller's umask of 077 must not hide the files from the node exporter's own user.
(umask 077 && PATH=$path tarnel-prometheus -o "$textfiles" "$prompt" "$quiet" "$odd" "$cut" \
    "$slash" "$underscore" "$latin")
status=$?
[ "$status" -eq 0 ] || fail "tarnel-prometheus: exit status $status"

name() { printf 'tarnel_%s.prom' "$(series_name "$1")"; }
files=$(find "$textfiles" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
expected=$(for device in "$prompt" "$quiet" "$odd" "$cut" "$slash" "$underscore" "$latin"; do
    name "$device"; echo; done | sort | tr '\n' ' ')
[ "$files" = "$expected" ] || fail "files $files; expected $expected (one a device, no temporary ones)"
for file in "$textfiles"/*.prom; do
    mode=$(stat -c %a "$file")
    [ "$mode" = 644 ] || fail "$file has the mode $mode"
done

readings() {
    printf '%s\n' "tarnel_up{device=\"$1\"} 1" "tarnel_temperature_celsius{device=\"$1\"} $2" \
        "tarnel_humidity_percent{device=\"$1\"} 45.6" "tarnel_pressure_hectopascals{device=\"$1\"} 1013.2" \
        "tarnel_sensor_info{device=\"$1\",name=\"$3\"} 1"
}
have=$(scrape)
want="$(readings "$prompt" 23.4 AB-1)
tarnel_up{device=\"$quiet\"} 0
tarnel_up{device=\"$odd\"} 1
tarnel_temperature_celsius{device=\"$odd\"} -Inf
tarnel_pressure_hectopascals{device=\"$odd\"} +Inf
tarnel_sensor_info{device=\"$odd\",name=\"say \\\"hi\\\" \\\\o/ café\"} 1
$(readings "$cut" 23.4 "$(printf 'é%.0s' $(seq 31))")
$(readings "$slash" 11.1 AB-1)
$(readings "$underscore" 22.2 AB-1)
$(readings "$devices/café" 33.3 AB-1)"
difference=$(line_difference "$have" "$want")
[ -z "$difference" ] || fail "scraped samples differ (left: scraped only, right: expected only):
$difference"

# A run that starts while another reads the device (four replies 400 ms
# late, one at a time) waits for it, and then reads the device itself,
# rather than finding the port held and writing the sensor down.
sensor --delay=400000 --sequential
slow=$sensor_terminal
PATH=$path tarnel-prometheus -o "$textfiles" "$slow" &
first=$!
sleep 0.3
PATH=$path tarnel-prometheus -o "$textfiles" "$slow"
status=$?
have=$(scrape | grep -F "device=\"$slow\"")
wait "$first"
[ "$status" -eq 0 ] || fail "the second run on a device read by the first: exit status $status"
difference=$(line_difference "$have" "$(readings "$slow" 23.4 AB-1)")
[ -z "$difference" ] || fail "after the second run on a device read by the first (left: scraped only):
$difference"

# A name under /dev is that node, even when it is missing: never COM1.
absent=tarnel-check-absent-$$
TARNEL_COM1=$prompt PATH=$path tarnel-prometheus -o "$textfiles" "$absent" 2>"$work/absent.err"
# The log says why it did not open.
[ "$(cat "$work/absent.err")" = "tarnel-prometheus: /dev/$absent: Error: Open Port (no such device: check the name, or plug the adapter in)" ] ||
    fail "the device text $absent: says $(cat "$work/absent.err")"
# The lock file of a node that never was.
made "/run/lock/tarnel-$(series_name "/dev/$absent").lock"
have=$(scrape | grep -F "device=\"/dev/$absent\"")
[ "$have" = "tarnel_up{device=\"/dev/$absent\"} 0" ] || fail "the device text $absent, COM1 a sensor: scraped $have"
[ -f "$textfiles/$(name "/dev/$absent")" ] || fail "no file $(name "/dev/$absent") for $absent"

# What no file can be named after: one line that says why, and no file.
long=$work/$(printf 'x%.0s' $(seq 240))
ln -s "$prompt" "$long" || exit 1
before=$(ls -A "$textfiles")
for text in COM3 "$long"; do
    PATH=$path tarnel-prometheus -o "$textfiles" "$text" 2>"$work/refused.err"
    status=$?
    shown=$(printf '%.40s' "$text")
    [ "$status" -eq 1 ] || fail "tarnel-prometheus $shown...: exit status $status, expected 1"
    lines=$(wc -l <"$work/refused.err")
    if [ "$lines" -ne 1 ] || ! grep -q '^tarnel-prometheus: ' "$work/refused.err"; then
        fail "tarnel-prometheus $shown... says: $(cat "$work/refused.err")"
    fi
done
[ "$(ls -A "$textfiles")" = "$before" ] || fail "a refused device left a file: $(ls -A "$textfiles")"

# A sensor on another machine, through ser2net's RFC 2217 port: its device
# text is its label and names its file and lock.
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
if [ -x "$ser2net" ]; then
    # shellcheck disable=SC2317  # called by name by on_free_port
    start_ser2net() {
        printf 'connection: &c\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
            "$1" "$prompt" >"$work/ser2net.yaml"
        daemon "$work/ser2net.log" "$ser2net" -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid"
        # shellcheck disable=SC2317  # called by name by the wait below
        listening() { grep -q "0100007F:$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }
        wait_until 20 listening "$1"
    }
    exporter_port=$port
    on_free_port start_ser2net "$work/ser2net.log" || fail "ser2net did not start: $(cat "$work/ser2net.log")"
    remote=rfc2217://127.0.0.1:$port
    port=$exporter_port
    PATH=$path tarnel-prometheus -o "$textfiles" "$remote"
    status=$?
    [ "$status" -eq 0 ] || fail "tarnel-prometheus $remote: exit status $status"
    made "/run/lock/tarnel-$(series_name "$remote").lock"
    [ -f "$textfiles/$(name "$remote")" ] || fail "no file $(name "$remote") for $remote"
    difference=$(line_difference "$(scrape | grep -F "device=\"$remote\"")" "$(readings "$remote" 23.4 AB-1)")
    [ -z "$difference" ] || fail "through ser2net (left: scraped only):
$difference"
    stop "$daemon_pid"
else
    echo "note: ser2net is not installed; the network device is not tried"
fi

# The sensor is gone: its readings must not linger.
stop "$prompt_pid"
PATH=$path tarnel-prometheus -o "$textfiles" "$prompt"
status=$?
[ "$status" -eq 0 ] || fail "tarnel-prometheus on a device that is gone: exit status $status"
have=$(scrape | grep -F "device=\"$prompt\"")
[ "$have" = "tarnel_up{device=\"$prompt\"} 0" ] || fail "after the sensor is gone, scraped: $have"

finish "node exporter on 127.0.0.1:$port served the readings of $prompt, $quiet (silent), $odd and" \
    "$cut, $slash and $underscore, $devices/café; one run waited for another; COM3 and a long path refused"
