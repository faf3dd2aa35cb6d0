#!/bin/sh
# renumber-adapters: the guest's side of the AdaptersRenumbered case. The
# host has plugged in five FT232s: the sensor's with serial number SENSOR01,
# SPARE0001, two that share SHARED01 and one without a serial number (an
# empty one); the gadget's CDC-ACM port is there as always. The sensor's
# adapter is read by its serial number, the ports are then numbered anew
# (the adapters unbound and bound again in another order, as another order
# of plugging in gives them), and read again.
# The gadget comes back too, if an earlier case unloaded it.
if [ ! -e /dev/ttyACM0 ] && ! grep -q '^g_serial ' /proc/modules; then
    insmod "/lib/modules/$(grep '^g_serial\.' /etc/modules.order)"
fi
d=/sys/bus/usb/drivers/ftdi_sio
# The driver's interfaces, by name (3-1:1.0).
interfaces() {
    for link in "$d"/*:*; do
        [ -e "$link" ] && basename "$link"
    done
}
for _ in $(seq 400); do
    [ "$(interfaces | wc -l)" -ge 5 ] && [ -e /dev/ttyUSB4 ] && [ -e /dev/ttyACM0 ] && break
    usleep 25000
done

sensor_port() {
    tarnel --list-ports | sed -n 's|^/dev/\(ttyUSB[0-9]*\)  usb:serial=SENSOR01$|\1|p'
}

before=$(sensor_port)
tarnel -n -d usb:serial=SENSOR01

sensor=$(basename "$(dirname "$(readlink -f "/sys/class/tty/$before/device")")")
others=$(interfaces | grep -v "^$sensor\$")
for interface in $sensor $others; do
    echo "$interface" >"$d/unbind"
done
# The sensor's adapter first, unless it had the first number: then last.
if [ "$before" = ttyUSB0 ]; then
    order="$others $sensor"
else
    order="$sensor $others"
fi
for interface in $order; do
    echo "$interface" >"$d/bind"
done
after=$(sensor_port)
if [ -n "$after" ] && [ "$after" != "$before" ]; then
    echo "renumbered"
else
    echo "not renumbered: $before, then $after"
fi
tarnel -n -d usb:serial=SENSOR01

# Every adapter's identity, without the numbers the kernel chose or the
# gadget's kernel version.
tarnel --list-ports -j | sed 's|/dev/tty[A-Z]*[0-9]*|TTY|g; s|"Linux [^"]* with dummy_udc"|"Linux with dummy_udc"|' | sort
tarnel -v -n -d usb:serial=SHARED01 | sed -n 3p | sed 's|/dev/ttyUSB[0-9]*|TTY|g'
tarnel -v -n -d usb:serial=SENSOR02 | sed -n 3p | sed 's|/dev/tty[A-Z]*[0-9]*|TTY|g'
# All ports asked at once: only the sensor's answers.
tarnel --list-ports -n | grep 'sensor:' | sort | uniq -c
