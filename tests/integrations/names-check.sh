#!/bin/sh
# The names the programs give a device's series (Prometheus file, collectd
# plugin instance, Munin graphs, MQTT topics and unique_id): the readable
# forms of the common paths, distinct names for the pairs of paths that
# shared one, the way back from a name to its path that a Munin link's name
# takes, and which device texts name which path.
#   names-check.sh COMMON_SH
set -u
. "$(dirname "$0")/../support/check.sh"
# shellcheck disable=SC2034  # for the helpers' messages
program=check
# shellcheck source=../../src/integrations/tarnel-common.sh
. "$1"

# PATH NAME: a path and its name; the name leads back to the path.
while read -r path name; do
    have=$(series_name "$path")
    [ "$have" = "$name" ] || fail "name of $path: $have; expected $name"
    back=$(text_as unseries "$name")
    [ "$back" = "$path" ] || fail "path of $name: $back; expected $path"
done <<'END'
/dev/ttyUSB0 ttyUSB0
/dev/ttyACM1 ttyACM1
/dev/ttyS0 ttyS0
/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 serial_by_id_usb_FTDI_FT232R_USB_UART_A50285BI_if00_port0__sdsduuuudd
/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0 serial_by_path_pci_0000_00_14_0_usb_0_1_1_0_port0__sdsdccpddccpd
/dev/sensors/a/b sensors_a_b__ss
/dev/sensors/a_b sensors_a_b__su
/dev/x.y x_y__p
/dev/x_y x_y__u
/dev/x- x___d
/dev/x_ x___u
/tmp/x _tmp_x__ss
/dev//x _dev__x__sss
/x _x__s
rfc2217://10.0.0.5:2217 rfc2217___10_0_0_5_2217__csspppc
socket://[::1]:4001 socket______1__4001__cssx5Bccx5Dc
RFC2217://pi.local:7000 RFC2217___pi_local_7000__csspc
usb:serial=A50285BI usb_serial_A50285BI__cx3D
usb:place=1-1.2 usb_place_1_1_2__cx3Ddp
END

# Bytes that are no characters of a name, and one that is no UTF-8.
for path in "$(printf '/dev/caf\351')" "$(printf '/dev/a\nb')" "$(printf '/dev/a b\tc')"; do
    name=$(series_name "$path")
    printf '%s' "$name" | grep -q '^[A-Za-z0-9_]*$' || fail "name of $(printf '%s' "$path" | od -c): $name"
    [ "$(text_as unseries "$name")" = "$path" ] || fail "$name does not lead back to its path"
done
[ "$(series_name "$(printf '/dev/caf\351')")" = caf___xE9 ] || fail "name of /dev/caf<e9>: $(series_name "$(printf '/dev/caf\351')")"

# The legacy link names of nodes under /dev that are no series names.
for name in x_y a__zz x__ __ ttyUSB0_; do
    back=$(text_as unseries "$name")
    [ -z "$back" ] || fail "$name is no series name, yet leads to $back"
done

# Device texts: a path as it is, a name under /dev, a COM port refused.
for case in "/dev/ttyUSB0 /dev/ttyUSB0" "ttyUSB0 /dev/ttyUSB0" "serial/by-id/usb-X /dev/serial/by-id/usb-X" \
            "/tmp/COM3 /tmp/COM3" "null /dev/null" "rfc2217://comserver:2217 rfc2217://comserver:2217" \
            "socket://10.0.0.5:4001 socket://10.0.0.5:4001" "usb:serial=A50285BI usb:serial=A50285BI" \
            "USB:id=0403:6001 USB:id=0403:6001"; do
    device=
    device_path "${case%% *}" || fail "device text ${case%% *} refused"
    [ "$device" = "${case#* }" ] || fail "device text ${case%% *}: $device; expected ${case#* }"
done
for text in COM3 com1 '\\.\COM12' '' "$(printf 'x%0200d' 0)"; do
    message=$(device_path "$text" 2>&1) && fail "device text [$text] accepted as $device"
    if [ -z "$message" ] || [ "$(printf '%s\n' "$message" | wc -l)" -ne 1 ]; then
        fail "device text [$text]: not one line of message: $message"
    fi
done

# The record of a sensor's name gives back that name for names of any
# bytes, and a record cut short (a full disk) gives it or none, never
# another; the name decides whether values are stored.
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-names-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
device=/dev/ttyUSB0
od -An -v -tu1 -N480 /dev/urandom | tr -s ' ' '\n' | grep -v '^$' >"$work/bytes"
names=$(awk '{ if ($1 == 10 || $1 == 0) next; n = n sprintf("\\%03o", $1); if (++k % 12 == 0) { print n; n = "" } }' "$work/bytes")
for name in '"' "\\" 'A\"B' 'x\\"y' "$(printf 'K\344CHE')" $names; do
    # shellcheck disable=SC2059  # the octal escapes are the name
    case $name in \\[0-7][0-7][0-7]*) name=$(printf "$name.") && name=${name%.} ;; esac
    label=$(text_as label "$name")
    record="tarnel-sensor name=\"$label\""
    printf '%s\n' "$record" >"$work/record"
    [ "$(recorded_name "$work/record")" = "$label" ] || fail "record of [$label]: [$(recorded_name "$work/record")]"
    # Cut short at every length: the names made to mislead a cut, and some.
    length=0
    case $name in '"' | \\ | *[\\\"]*) length=${#record} ;; esac
    while [ "$length" -gt 0 ]; do
        length=$((length - 1))
        printf '%s' "$record" | head -c "$length" >"$work/record"
        kept=$(recorded_name "$work/record")
        [ -z "$kept" ] || fail "record of [$label] cut to $length bytes: [$kept]"
    done
    sensor_allowed "$label" "$name" 0 23.4 "" 2>"$work/said" || fail "[$label] refused its own series: $(cat "$work/said")"
    [ "$answered" = "$label" ] || fail "[$label] answered as [$answered]"
    if sensor_allowed "$label" "${name}2" 0 23.4 "remove it" 2>"$work/said" ||
        [ "$(wc -l <"$work/said")" -ne 1 ]; then
        fail "[${label}2] stored where [$label] was: $(cat "$work/said")"
    fi
done
# What proves no sensor: no name, UNKNOWN, a run that read nothing.
for case in "UNKNOWN 2 23.4 1" "'' 2 23.4 1" "BEDROOM 2 23.4 1" "UNKNOWN 2 '' 0" "BEDROOM 3 '' 0"; do
    eval "set -- $case"
    if sensor_allowed KITCHEN "$1" "$2" "$3" "" 2>/dev/null; then allowed=0; else allowed=1; fi
    [ "$allowed" = "$4" ] || fail "KITCHEN's series, [$1] answering with status $2 and values [$3]: refused $allowed"
    if sensor_allowed '' "$1" "$2" "$3" "" 2>/dev/null; then :; else fail "no record: [$1] refused"; fi
done

finish "series names: readable forms, distinct pairs, the way back; device texts; sensors' records"
