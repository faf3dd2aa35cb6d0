#!/bin/sh
# The port listing and the usb: device texts of tarnel.exe under Wine, over
# adapters seeded in the device registry as Windows keeps them: one on the
# USB bus with a serial number, one under the FTDI driver's own bus, one
# without a serial number, one no longer plugged in, and a printer port.
# Wine opens a COM port through its dosdevices link whatever the registry
# says, so each seeded COM number is linked to its sensor's terminal; then
# the ports are renumbered, as Windows does when an adapter moves.
#   ports-check.sh WINE_ENV_SCRIPT EXE SENSOR_SIM WORKDIR   (WINEPREFIX and TARNEL_WINE set)
set -u
wine_env=$1
exe=$2
sim=$3
work=$4
. "$(dirname "$0")/../support/check.sh"
wine=${TARNEL_WINE:-wine}

fresh_dir "$work"
sh "$wine_env" run "$exe" --help >/dev/null 2>&1

enum='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum'
interfaces='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\DeviceClasses\{86E0D1E0-8089-11D0-9CE4-08003E301F73}'
ports_class='{4d36e978-e325-11ce-bfc1-08002be10318}'
comport='{86e0d1e0-8089-11d0-9ce4-08003e301f73}'

# A device of the Ports class: KEY PORT LOCATION SERVICE; present ones get
# their COM-port interface linked (INTERFACE_PATH LINKED).
port_device() {
    printf '[%s\\%s]\n"ClassGUID"="%s"\n"HardwareID"=hex(7):00,00\n' "$enum" "$1" "$ports_class"
    printf '"FriendlyName"="USB Serial Port (%s)"\n"LocationInformation"="%s"\n' "$2" "$3"
    printf '"Mfg"="FTDI"\n"DeviceDesc"="USB Serial Port"\n"Service"="%s"\n\n' "$4"
    printf '[%s\\%s\\Device Parameters]\n"PortName"="%s"\n\n' "$enum" "$1" "$2"
}
linked() {
    printf '[%s\\##?#%s#%s\\#\\Control]\n"Linked"=dword:%08x\n\n' "$interfaces" "$1" "$comport" "$2"
}

# The keys as Windows has them with the first numbering (COM5, COM7, COM9),
# or after the renumbering (the first adapter COM8, the second COM5).
seed() {
    first=$1 second=$2
    {
        printf 'REGEDIT4\n\n'
        port_device 'USB\VID_0403&PID_6001\A50285BI' "$first" 'Port_#0002.Hub_#0001' usbser
        linked 'USB#VID_0403&PID_6001#A50285BI' 1
        # The FTDI driver: the USB device is its own bus, the port its child.
        printf '[%s\\USB\\VID_0403&PID_6001\\A6008ISP]\n' "$enum"
        printf '"ClassGUID"="{36fc9e60-c465-11cf-8056-444553540000}"\n"LocationInformation"="Port_#0003.Hub_#0001"\n\n'
        port_device 'FTDIBUS\VID_0403+PID_6001+A6008ISPA\0000' "$second" '' FTSER2K
        linked 'FTDIBUS#VID_0403+PID_6001+A6008ISPA#0000' 1
        # Without a serial number Windows makes up the instance id.
        port_device 'USB\VID_1A86&PID_7523\5&2B6A5C1&0&4' COM9 'Port_#0004.Hub_#0001' CH341SER
        linked 'USB#VID_1A86&PID_7523#5&2B6A5C1&0&4' 1
        # Unplugged: its keys stay, its interface is not linked.
        port_device 'USB\VID_0403&PID_6001\GONE1234' COM11 'Port_#0005.Hub_#0001' usbser
        linked 'USB#VID_0403&PID_6001#GONE1234' 0
        port_device 'ACPI\PNP0401\1' LPT1 '' Parport
    } >"$work/seed.reg"
    "$wine" regedit /S "$work/seed.reg" || fail "regedit did not take $work/seed.reg"
}

unseed() {
    {
        printf 'REGEDIT4\n\n'
        for key in 'USB\VID_0403&PID_6001' 'FTDIBUS\VID_0403+PID_6001+A6008ISPA' 'USB\VID_1A86&PID_7523' 'ACPI\PNP0401' \
                   'USB\VID_0403&PID_6015'; do
            printf '[-%s\\%s]\n' "$enum" "$key"
        done
        printf '[-%s]\n' "$interfaces"
    } >"$work/unseed.reg"
    "$wine" regedit /S "$work/unseed.reg"
    rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com8"
}
trap unseed EXIT

start_sensor "$sim" "$work/kitchen" --temperature=11.1 --name=KITCHEN || exit 1
kitchen=$sensor_terminal
start_sensor "$sim" "$work/bedroom" --temperature=22.2 --name=BEDROOM || exit 1
bedroom=$sensor_terminal

# What a run printed, without the carriage returns of the Windows runtime.
run() {
    "$wine" "$exe" "$@" 2>&1 | tr -d '\r'
}

expect() {
    label=$1 expected=$2 got=$3
    [ "$got" = "$expected" ] || fail "$label: expected
$expected
got
$got"
}

unseed
seed COM5 COM7
sh "$wine_env" map COM5 "$kitchen"
sh "$wine_env" map COM7 "$bedroom"

expect "listing" 'COM5  usb:serial=A50285BI
    USB 0403:6001, serial number A50285BI, FTDI USB Serial Port, place Port_#0002.Hub_#0001, driver usbser
COM7  usb:serial=A6008ISP
    USB 0403:6001, serial number A6008ISP, FTDI USB Serial Port, place Port_#0003.Hub_#0001, driver FTSER2K
COM9  usb:id=1a86:7523
    USB 1a86:7523, no serial number, FTDI USB Serial Port, place Port_#0004.Hub_#0001, driver CH341SER' \
    "$(run --list-ports)"

# The probe asks every port at once; COM9 has no sensor behind it.
expect "listing for programs, with the probe" '{"port": "COM5", "device": "usb:serial=A50285BI", "driver": "usbser", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": "A50285BI", "manufacturer": "FTDI", "product": "USB Serial Port", "place": "Port_#0002.Hub_#0001"}, "name": "KITCHEN"}
{"port": "COM7", "device": "usb:serial=A6008ISP", "driver": "FTSER2K", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": "A6008ISP", "manufacturer": "FTDI", "product": "USB Serial Port", "place": "Port_#0003.Hub_#0001"}, "name": "BEDROOM"}
{"port": "COM9", "device": "usb:id=1a86:7523", "driver": "CH341SER", "by_id": [], "by_path": [], "usb": {"vendor_id": "1a86", "product_id": "7523", "serial": null, "manufacturer": "FTDI", "product": "USB Serial Port", "place": "Port_#0004.Hub_#0001"}, "name": null}' \
    "$(run --list-ports -n -j)"

expect "serial number" "KITCHEN" "$(run -n -d usb:serial=A50285BI)"
expect "serial number under the FTDI bus, in lower case" "BEDROOM" "$(run -n -d usb:serial=a6008isp)"
expect "place" "22.2" "$(run -t -d 'usb:place=Port_#0003.Hub_#0001')"

# Windows gives the adapters other numbers; the texts follow them.
seed COM8 COM5
rm -f "$WINEPREFIX/dosdevices/com7"
sh "$wine_env" map COM8 "$kitchen"
sh "$wine_env" map COM5 "$bedroom"
expect "serial number after renumbering" "KITCHEN" "$(run -n -d usb:serial=A50285BI)"
expect "FTDI bus after renumbering" "BEDROOM" "$(run -n -d usb:serial=A6008ISP)"
expect "place after renumbering" "11.1" "$(run -t -d 'usb:place=Port_#0002.Hub_#0001')"

banner_free() { sed 1d; }
expect "two adapters of one kind" 'usb:id=0403:6001: Error: Open Port
usb:id=0403:6001: 2 adapters match: COM5 (usb:serial=A6008ISP), COM8 (usb:serial=A50285BI)
UNKNOWN' "$(run -v -n -d usb:id=0403:6001 | banner_free)"
expect "an adapter unplugged" 'usb:serial=GONE1234: Error: Open Port
usb:serial=GONE1234: no adapter present matches; adapters present: COM5 (usb:serial=A6008ISP), COM8 (usb:serial=A50285BI), COM9 (usb:id=1a86:7523)
UNKNOWN' "$(run -v -n -d usb:serial=GONE1234 | banner_free)"

# The registry still lists an adapter whose port is gone by the open: the
# open fails as for any missing port, and no other port is tried.
{
    printf 'REGEDIT4\n\n'
    port_device 'USB\VID_0403&PID_6015\VANISHED1' COM13 'Port_#0006.Hub_#0001' usbser
    linked 'USB#VID_0403&PID_6015#VANISHED1' 1
} >"$work/vanished.reg"
"$wine" regedit /S "$work/vanished.reg" || fail "regedit did not take $work/vanished.reg"
expect "a port gone between the listing and the open" 'usb:serial=VANISHED1: Error: Open Port
usb:serial=VANISHED1: not found: there is no such port; check its number, or plug the adapter in
UNKNOWN' "$(run -v -n -d usb:serial=VANISHED1 | banner_free)"

# check_tarnel takes the same texts, and names the candidates to the operator.
check="$(dirname "$exe")/check_tarnel.exe"
if [ -f "$check" ]; then
    case "$("$wine" "$check" -d usb:serial=A50285BI | tr -d '\r')" in
        "TARNEL OK - "*"temperature=11.1"*) ;;
        *) fail "check_tarnel on usb:serial=A50285BI: $("$wine" "$check" -d usb:serial=A50285BI 2>&1)" ;;
    esac
    expect "check_tarnel, two adapters of one kind" 'TARNEL UNKNOWN - usb:id=0403:6001: Error: Open Port (2 adapters match: COM5 (usb:serial=A6008ISP), COM8 (usb:serial=A50285BI)) | temperature=U humidity=U pressure=U' \
        "$("$wine" "$check" -d usb:id=0403:6001 | tr -d '\r')"
fi

finish "usb: texts reach their sensors before and after renumbering; listing and refusals as seeded"
