#!/bin/sh
# munin-run runs the plugin tarnel_ as munin-node would, under an
# unprivileged user in the group dialout: its three graphs, named after the
# device, a sensor's readings, a silent sensor's as U within the plugin's
# time-out, U for an infinite and a missing reading beside a real one; two
# links whose names once gave the same graphs, for two paths that did too,
# keep graphs of their own; a fetch while another run of ours reads the
# device waits for it rather than printing U. When the check may make
# devices under /dev: the device taken from the link's name and a device
# named relative to /dev, and munin-node-configure, which takes the plugin
# for one to suggest, links the serial devices present and nothing twice.
#   munin-check.sh PROGRAMS_DIR TOOL SENSOR_SIM MUNIN_RUN MUNIN_NODE_CONFIGURE
. "$(dirname "$0")/common.sh"
munin_run=$1
munin_configure=$2

sensor
prompt=$sensor_terminal
# shellcheck disable=SC2086  # the options split into words
sensor $silent
quiet=$sensor_terminal
sensor --temperature=inf --silent=GH
odd=$sensor_terminal
pair_sensors
# Four replies 400 ms late, one at a time: a run holds the port for 1.6 s,
# longer than the tool waits for a port another program holds.
sensor --delay=400000 --sequential
slow=$sensor_terminal

plugins=$work/plugins
mkdir "$plugins" || exit 1
for service in tarnel_prompt tarnel_quiet tarnel_odd tarnel_x.y tarnel_x_y tarnel_slow tarnel_absent; do
    ln -s "$work/bin/tarnel_" "$plugins/$service" || exit 1
done
# munin-node's usual time-out for a plugin: a silent sensor is given up well before.
# The plugin's records of sensors in the check's folder, not munin-node's.
mkdir "$work/plugstate" && chown "$user" "$work/plugstate" || exit 1
cat >"$work/plugins.conf" <<END
[tarnel_*]
env.PATH $path
env.MUNIN_PLUGSTATE $work/plugstate
timeout 10
END
if [ "$(id -u)" -eq 0 ]; then
    printf 'user %s\ngroup %s\n' "$user" "$group" >>"$work/plugins.conf"
fi
absent=tarnel-check-absent-$$
cat >>"$work/plugins.conf" <<END

[tarnel_prompt]
env.device $prompt

[tarnel_quiet]
env.device $quiet

[tarnel_odd]
env.device $odd

[tarnel_x.y]
env.device $slash

[tarnel_x_y]
env.device $underscore

[tarnel_slow]
env.device $slow

[tarnel_absent]
env.device $absent
END
printf 'log_level 4\n' >"$work/munin-node.conf"

# munin-run SERVICE [ARGUMENT]: its output, and a failure when it fails.
run() {
    # Not through the systemd unit of munin-node: its private /tmp would hide
    # this check's folder.
    "$munin_run" --config "$work/munin-node.conf" --servicedir "$plugins" --sconffile "$work/plugins.conf" \
        --ignore-systemd-properties "$@" 2>"$work/munin-run.err"
    status=$?
    [ "$status" -eq 0 ] || fail "munin-run $*: exit status $status: $(cat "$work/munin-run.err")"
}

# fetched DEVICE TEMPERATURE HUMIDITY PRESSURE: what a fetch must print.
fetched() {
    graph=tarnel_$(series_name "$1")
    printf 'multigraph %s_temperature\ntemperature.value %s\n' "$graph" "$2"
    printf 'multigraph %s_humidity\nhumidity.value %s\n' "$graph" "$3"
    printf 'multigraph %s_pressure\npressure.value %s\n' "$graph" "$4"
}
expect() {
    [ "$2" = "$3" ] || fail "munin-run $1 printed:
$2
expected:
$3"
}

have=$(run tarnel_prompt config)
graph=tarnel_$(series_name "$prompt")
want="multigraph ${graph}_temperature
graph_title Temperature on $prompt
graph_vlabel degrees Celsius
graph_category sensors
graph_args --base 1000
graph_scale no
temperature.label temperature
multigraph ${graph}_humidity
graph_title Relative humidity on $prompt
graph_vlabel percent
graph_category sensors
graph_args --base 1000
graph_scale no
humidity.label humidity
multigraph ${graph}_pressure
graph_title Air pressure on $prompt
graph_vlabel hectopascals
graph_category sensors
graph_args --base 1000
graph_scale no
pressure.label pressure"
expect "tarnel_prompt config" "$have" "$want"
expect tarnel_prompt "$(run tarnel_prompt)" "$(fetched "$prompt" 23.4 45.6 1013.2)"
# The sensor of its graphs, recorded where munin-node keeps the plugins' state.
[ "$(cat "$work/plugstate/tarnel_$(series_name "$prompt").sensor" 2>&1)" = 'tarnel-sensor name="AB-1"' ] ||
    fail "tarnel_prompt's record: $(ls -l "$work/plugstate")"
expect tarnel_quiet "$(run tarnel_quiet)" "$(fetched "$quiet" U U U)"
expect tarnel_odd "$(run tarnel_odd)" "$(fetched "$odd" U U 1013.2)"

# Links and paths that looked alike: graphs of their own.
expect tarnel_x.y "$(run tarnel_x.y)" "$(fetched "$slash" 11.1 45.6 1013.2)"
expect tarnel_x_y "$(run tarnel_x_y)" "$(fetched "$underscore" 22.2 45.6 1013.2)"
[ "$(run tarnel_x.y config | grep '^multigraph')" != "$(run tarnel_x_y config | grep '^multigraph')" ] ||
    fail "tarnel_x.y and tarnel_x_y draw the same graphs"

# A device named relative to /dev is that node, even when it is missing.
expect "tarnel_absent config" "$(run tarnel_absent config | grep '^graph_title' | head -n 1)" \
    "graph_title Temperature on /dev/$absent"
# Its fetch says why the port did not open, in munin-node's log.
expect tarnel_absent "$(run tarnel_absent)" "$(fetched "/dev/$absent" U U U)"
expect "tarnel_absent's log" "$(cat "$work/munin-run.err")" \
    "tarnel_absent: /dev/$absent: Error: Open Port (no such device: check the name, or plug the adapter in)"

# Another run of ours reads the device: the fetch waits for it.
PATH=$path tarnel-prometheus -o "$work" "$slow" &
first=$!
sleep 0.3
expect "tarnel_slow, while another run reads the device" "$(run tarnel_slow)" "$(fetched "$slow" 23.4 45.6 1013.2)"
wait "$first"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: devices under /dev, by their link's name, relative and suggested, are not checked"
    finish "munin-run: the graphs and readings of $prompt, $quiet (silent), $odd, $slash, $underscore and $slow"
fi

# The device from the link's name: /dev/NAME for tarnel_NAME.
link=tarnel-check-link-$$
sensor --temperature=-5.5 --link="/dev/$link"
ln -s "$work/bin/tarnel_" "$plugins/tarnel_$link" || exit 1
expect "tarnel_$link" "$(run "tarnel_$link")" "$(fetched "/dev/$link" -5.5 45.6 1013.2)"
expect "tarnel_$link config" "$(run "tarnel_$link" config | grep '^graph_title' | head -n 1)" \
    "graph_title Temperature on /dev/$link"
# env.device relative to /dev.
printf '\n[tarnel_relative]\nenv.device %s\n' "$link" >>"$work/plugins.conf"
ln -s "$work/bin/tarnel_" "$plugins/tarnel_relative" || exit 1
expect "tarnel_relative" "$(run tarnel_relative)" "$(fetched "/dev/$link" -5.5 45.6 1013.2)"

# Serial devices present: one by-id link to a ttyACM node, whose node is not
# suggested again, and a ttyUSB node alone.
for folder in /dev/serial /dev/serial/by-id; do
    if [ ! -d "$folder" ]; then
        mkdir "$folder" && made "$folder" || exit 1
    fi
done
acm=/dev/ttyACMtarnel$$
usb=/dev/ttyUSBtarnel$$
by_id=/dev/serial/by-id/usb-tarnel_check_$$-if00-port0
sensor --temperature=7.7 --link="$acm"
ln -s "../../${acm#/dev/}" "$by_id" && made "$by_id" || exit 1
sensor --temperature=8.8 --link="$usb"

library=$work/library
services=$work/services
mkdir "$library" "$services" "$work/plugin-conf.d" && cp "$work/bin/tarnel_" "$library/" &&
    cp "$work/plugins.conf" "$work/plugin-conf.d/tarnel" || exit 1
"$munin_configure" --config "$work/munin-node.conf" --libdir "$library" --servicedir "$services" \
    --sconfdir "$work/plugin-conf.d" --shell >"$work/configure.out" 2>"$work/configure.err"
suggested=$(grep -e "tarnel_check_$$" -e "tarnel$$" "$work/configure.out" | sed -n "s|^ln -s '[^']*' '$services/\\(.*\\)'\$|\\1|p" |
    sort | tr '\n' ' ')
want=$(printf 'tarnel_%s\n' "$(series_name "$by_id")" "$(series_name "$usb")" | sort | tr '\n' ' ')
[ "$suggested" = "$want" ] ||
    fail "munin-node-configure links $suggested; expected $want: $(cat "$work/configure.out" "$work/configure.err")"
expect "tarnel_ autoconf" "$(run tarnel_prompt autoconf)" yes
# The links it suggests lead to their devices.
for service in $suggested; do
    ln -s "$work/bin/tarnel_" "$plugins/$service" || exit 1
done
expect "the suggested link to $by_id" "$(run "tarnel_$(series_name "$by_id")")" "$(fetched "$by_id" 7.7 45.6 1013.2)"
expect "the suggested link to $usb" "$(run "tarnel_$(series_name "$usb")")" "$(fetched "$usb" 8.8 45.6 1013.2)"

finish "munin-run: the graphs and readings of $prompt, $quiet (silent), $odd, $slash, $underscore, $slow," \
    "/dev/$link by its link's name and relative; munin-node-configure suggests $suggested"
