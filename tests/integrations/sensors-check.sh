#!/bin/sh
# No series shows a second sensor's values after a first's. Two sensors on
# two ports, read by tarnel-prometheus, the Munin plugin, tarnel-collectd
# and check_tarnel, change places: named ones store nothing on either port
# and one line names both; nameless ones, and two of one name, keep the
# ports' series as before. A sensor put in place of another is accepted by
# removing the record the line names. Files of the last release keep their
# series and name their sensor. A damaged record is none. tarnel-collectd
# without a folder for its records keeps them while it runs, and says once
# that sensors traded ports. The programs run as the systems run them, one
# run at a time, which is all that matters here.
#   sensors-check.sh PROGRAMS_DIR TOOL SENSOR_SIM CHECK_TARNEL
. "$(dirname "$0")/common.sh"
cp "$1" "$work/bin/check_tarnel" || exit 1

sensor --name=KITCHEN --temperature=11.1
kitchen=$sensor_terminal
sensor --name=BEDROOM --temperature=22.2
bedroom=$sensor_terminal
sensor --name=UNKNOWN --temperature=33.3
unknown=$sensor_terminal
sensor --name= --temperature=44.4
empty=$sensor_terminal
sensor --name=SAME --temperature=55.5
same1=$sensor_terminal
sensor --name=SAME --temperature=66.6
same2=$sensor_terminal
sensor --name=SPARE --temperature=77.7
spare=$sensor_terminal
# Read last in each round of tarnel-collectd: the round is over when it is.
sensor --name=LAST --temperature=99.9
last=$sensor_terminal
ln -s "$last" "$devices/last" || exit 1

# Puts the sensors on the ports p0 and p1, as USB adapters after a reboot.
#   place TERMINAL0 TERMINAL1
place() {
    ln -sfn "$1" "$devices/p0" && ln -sfn "$2" "$devices/p1" || exit 1
}
s0=$(series_name "$devices/p0")
s1=$(series_name "$devices/p1")

# Each integration's round reads p0 and p1 once and sets "seen" to the
# temperatures stored for them, "-" for none; what it said is in $work/err.
textfiles=$work/textfiles
# shellcheck disable=SC2317  # called by name by expect
prometheus_round() {
    PATH=$path tarnel-prometheus -o "$textfiles" "$devices/p0" "$devices/p1" 2>"$work/err"
    seen=
    for series in "$s0" "$s1"; do
        value=$(sed -n 's/^tarnel_temperature_celsius{.*} //p' "$textfiles/tarnel_$series.prom" 2>/dev/null)
        seen="$seen${seen:+ }${value:--}"
    done
}
# shellcheck disable=SC2317  # called by name by expect
munin_round() {
    seen=
    : >"$work/err"
    for port in p0 p1; do
        value=$(MUNIN_PLUGSTATE=$work/plugstate device=$devices/$port PATH=$path "$work/bin/tarnel_" 2>>"$work/err" |
            sed -n 's/^temperature\.value //p')
        [ "$value" != U ] || value=-
        seen="$seen${seen:+ }${value:--}"
    done
}
# One round of a run of its own, ended after it.
# shellcheck disable=SC2317  # called by name by expect
collectd_round() {
    COLLECTD_INTERVAL=1 COLLECTD_HOSTNAME=check PATH=$path \
        "$work/bin/tarnel-collectd" -s "$work/collectd" "$devices/p0" "$devices/p1" "$devices/last" \
        >"$work/putval" 2>"$work/err" &
    collectd_pid=$!
    wait_until 20 collectd_rounds 1 || fail "tarnel-collectd: no round within 20 s: $(cat "$work/err")"
    stop "$collectd_pid"
    collectd_seen
}
# shellcheck disable=SC2317  # called by name by the wait
collectd_rounds() {
    [ "$(grep -c "/tarnel-$(series_name "$devices/last")/pressure" "$work/putval")" -ge "$1" ]
}
# The temperatures of the output's first round: up to the last sensor's.
collectd_seen() {
    seen=
    for series in "$s0" "$s1"; do
        value=$(awk -v id="\"check/tarnel-$series/temperature\"" \
            -v last="\"check/tarnel-$(series_name "$devices/last")/pressure\"" '
            $2 == last { exit }
            $2 == id { sub(/.*N:/, ""); print }' "$work/putval")
        seen="$seen${seen:+ }${value:--}"
    done
}
# check_tarnel expecting KITCHEN on p0 and BEDROOM on p1 (SAME on both for
# the sensors of one name): its states and temperatures.
# shellcheck disable=SC2317  # called by name by expect
check_round() {
    seen=
    : >"$work/err"
    for pair in "p0 $expect0" "p1 $expect1"; do
        line=$("$work/bin/check_tarnel" -d "$devices/${pair%% *}" -s "${pair#* }" -q temperature)
        status=$?
        printf '%s\n' "$line" >>"$work/err"
        value=$(printf '%s\n' "$line" | sed -n 's/^TARNEL OK - temperature \([^ ]*\) .*/\1/p')
        [ "$status" -eq 0 ] || value=$status
        seen="$seen${seen:+ }${value:--}"
    done
}

# Runs the round of INTEGRATION and holds what it stored to EXPECTED; with
# a LINE, that the output says it.
#   expect INTEGRATION EXPECTED [LINE]
expect() {
    "$1_round"
    [ "$seen" = "$2" ] || fail "$1, $step: stored $seen, expected $2; said: $(cat "$work/err")"
    if [ -n "${3:-}" ]; then
        grep -qF -- "$3" "$work/err" || fail "$1, $step: said $(cat "$work/err"), not $3"
    fi
}

for integration in prometheus munin collectd; do
    rm -rf "$textfiles" "$work/plugstate" "$work/collectd"
    mkdir "$textfiles" "$work/plugstate" "$work/collectd" || exit 1
    step="two named sensors"
    place "$kitchen" "$bedroom"
    expect "$integration" "11.1 22.2"
    step="two named sensors swapped"
    place "$bedroom" "$kitchen"
    expect "$integration" "- -" "$devices/p0: the sensor \"BEDROOM\" answers where \"KITCHEN\" did: nothing is stored for it"
    grep -qF "$devices/p1: the sensor \"KITCHEN\" answers where \"BEDROOM\" did" "$work/err" ||
        fail "$integration, $step: said $(cat "$work/err")"
    step="swapped back"
    place "$kitchen" "$bedroom"
    expect "$integration" "11.1 22.2"
    step="a sensor without a name in a named one's place"
    place "$unknown" "$bedroom"
    expect "$integration" "- 22.2" "$devices/p0: a sensor without a name answers where \"KITCHEN\" did"
    step="a new sensor in place of a broken one"
    place "$spare" "$bedroom"
    expect "$integration" "- 22.2" "the sensor \"SPARE\" answers where \"KITCHEN\" did"
    record=$(sed -n 's/.*(to accept it, remove \(.*\))$/\1/p' "$work/err")
    { [ -n "$record" ] && rm "$record"; } || fail "$integration, $step: no record to remove in $(cat "$work/err")"
    step="the new sensor accepted"
    expect "$integration" "77.7 22.2"
    expect "$integration" "77.7 22.2"

    for pair in "$unknown $empty 33.3 44.4" "$same1 $same2 55.5 66.6"; do
        rm -rf "$textfiles" "$work/plugstate" "$work/collectd"
        mkdir "$textfiles" "$work/plugstate" "$work/collectd" || exit 1
        # shellcheck disable=SC2086  # the case's words
        set -- $pair
        step="sensors without a usable name"
        place "$1" "$2"
        expect "$integration" "$3 $4"
        step="sensors without a usable name swapped"
        place "$2" "$1"
        expect "$integration" "$4 $3"
        [ ! -s "$work/err" ] || fail "$integration, $step: said $(cat "$work/err")"
    done

    # A damaged record is none: the run stores, and adopts the sensor.
    step="a damaged record"
    printf 'tarnel-sensor name="KITCH' >"$work/plugstate/tarnel_$s0.sensor"
    printf 'tarnel-sensor name="KITCH' >"$work/collectd/tarnel-$s0.sensor"
    printf '# tarnel-sensor name="KITCH\n\001\002' >"$textfiles/tarnel_$s0.prom"
    place "$bedroom" "$kitchen"
    expect "$integration" "22.2 -"
done

# Without a folder for its records, tarnel-collectd keeps them while it
# runs: sensors that trade ports meanwhile store nothing, said once.
step="tarnel-collectd without a state folder"
place "$kitchen" "$bedroom"
COLLECTD_INTERVAL=1 COLLECTD_HOSTNAME=check PATH=$path \
    "$work/bin/tarnel-collectd" -s "$work/none" "$devices/p0" "$devices/p1" "$devices/last" \
    >"$work/putval" 2>"$work/err" &
collectd_pid=$!
wait_until 20 collectd_rounds 1 || fail "$step: no round within 20 s: $(cat "$work/err")"
place "$bedroom" "$kitchen"
wait_until 20 collectd_rounds 4 || fail "$step: no fourth round within 20 s: $(cat "$work/err")"
stop "$collectd_pid"
collectd_seen
[ "$seen" = "11.1 22.2" ] || fail "$step: first stored $seen"
# Rounds 3 and 4 began after the swap.
late=$(awk -v last="\"check/tarnel-$(series_name "$devices/last")/pressure\"" '
    $2 == last { rounds++; next }
    rounds >= 2 && rounds < 4 && ($2 == p0 || $2 == p1) { print }' \
    p0="\"check/tarnel-$s0/temperature\"" p1="\"check/tarnel-$s1/temperature\"" "$work/putval")
[ -z "$late" ] || fail "$step: stored after the swap: $late"
if ! { [ "$(grep -c "answers where" "$work/err")" -eq 2 ] &&
    grep -qF "tarnel-collectd: $work/none is no folder of this user's: the sensors are kept while it runs only" "$work/err" &&
    grep -qF "$devices/p0: the sensor \"BEDROOM\" answers where \"KITCHEN\" did: nothing is stored for it (to accept it, restart tarnel-collectd)" "$work/err"; }; then
    fail "$step: said $(cat "$work/err")"
fi

# The files of the last release: the series keep their names and labels,
# and the sensor a file names is the one its series belong to.
step="upgrade"
rm -rf "$textfiles" && mkdir "$textfiles" || exit 1
cat >"$textfiles/tarnel_$s0.prom" <<END
# HELP tarnel_up Whether the last run read anything from the sensor.
# TYPE tarnel_up gauge
tarnel_up{device="$devices/p0"} 1
# HELP tarnel_temperature_celsius Temperature read from the sensor.
# TYPE tarnel_temperature_celsius gauge
tarnel_temperature_celsius{device="$devices/p0"} 11.1
# HELP tarnel_sensor_info The sensor's name.
# TYPE tarnel_sensor_info gauge
tarnel_sensor_info{device="$devices/p0",name="KITCHEN"} 1
END
place "$bedroom" "$kitchen"
expect prometheus "- 11.1" "$devices/p0: the sensor \"BEDROOM\" answers where \"KITCHEN\" did"
grep -qx "tarnel_up{device=\"$devices/p0\"} 0" "$textfiles/tarnel_$s0.prom" ||
    fail "upgrade: $(cat "$textfiles/tarnel_$s0.prom")"
grep -qx "tarnel_sensor_info{device=\"$devices/p1\",name=\"KITCHEN\"} 1" "$textfiles/tarnel_$s1.prom" ||
    fail "upgrade: $(cat "$textfiles/tarnel_$s1.prom")"
munin=$(MUNIN_PLUGSTATE=$work/plugstate device=$devices/p0 PATH=$path "$work/bin/tarnel_" config | grep '^multigraph')
[ "$munin" = "multigraph tarnel_${s0}_temperature
multigraph tarnel_${s0}_humidity
multigraph tarnel_${s0}_pressure" ] || fail "upgrade: Munin's graphs $munin"

# check_tarnel: the sensor a service expects, and no other.
for case in "$kitchen $bedroom KITCHEN BEDROOM 11.1 22.2" "$bedroom $kitchen KITCHEN BEDROOM 2 2" \
    "$unknown $empty KITCHEN BEDROOM 3 3" "$same2 $same1 SAME SAME 66.6 55.5" "$spare $bedroom SPARE BEDROOM 77.7 22.2"; do
    # shellcheck disable=SC2086  # the case's words
    set -- $case
    step="check_tarnel -s $3 and -s $4"
    place "$1" "$2"
    expect0=$3 expect1=$4
    expect check "$5 $6"
done
step="check_tarnel: the swap"
place "$bedroom" "$kitchen"
expect0=KITCHEN expect1=BEDROOM
expect check "2 2" "TARNEL CRITICAL - $devices/p0: the sensor \"BEDROOM\" answers, not \"KITCHEN\" | temperature=U"

finish "PASS: each series keeps its sensor"
