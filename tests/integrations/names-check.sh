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
            "socket://10.0.0.5:4001 socket://10.0.0.5:4001"; do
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

finish "series names: readable forms, distinct pairs, the way back; device texts"
