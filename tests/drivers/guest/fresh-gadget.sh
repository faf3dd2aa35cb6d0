#!/bin/sh
# fresh-gadget: reloads the USB gadget and waits for both its nodes. Its side
# then takes nothing from the host until someone opens it, as firmware that
# never reads its input: once opened, g_serial goes on taking the host's
# bytes (and dropping them) after it is closed.
module=$(grep '^g_serial\.' /etc/modules.order)
rmmod g_serial || { echo "rmmod g_serial failed"; exit 1; }
# The host's node goes a moment after the gadget; a new one must not be
# mistaken for the old.
for _ in $(seq 200); do
    [ -e /dev/ttyACM0 ] || break
    usleep 10000
done
insmod "/lib/modules/$module" || { echo "insmod $module failed"; exit 1; }
for _ in $(seq 400); do
    [ -e /dev/ttyACM0 ] && [ -e /dev/ttyGS0 ] && exit 0
    usleep 10000
done
echo "the gadget did not come back"
exit 1
