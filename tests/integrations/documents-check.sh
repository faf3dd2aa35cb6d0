#!/bin/sh
# The command of the documented Home Assistant command_line sensor, run as
# Home Assistant runs it (sh -c), keeps the readings that were obtained when
# another is missing: status 0 and the JSON line with the missing one null.
#   documents-check.sh PROGRAMS_DIR TOOL SENSOR_SIM INTEGRATIONS_MD
. "$(dirname "$0")/common.sh"
document=$1

sensor --silent=GH
partial=$sensor_terminal

command=$(sed -n 's/^ *command: "\(.*\)"$/\1/p' "$document" | head -n 1)
case $command in
    *'tarnel -d /dev/ttyUSB0 '*) ;;
    *) fail "no command_line sensor's command for /dev/ttyUSB0 in $document: [$command]" ;;
esac
command=$(printf '%s\n' "$command" | sed "s|/dev/ttyUSB0|$partial|")
have=$(PATH=$path sh -c "$command")
status=$?
[ "$status" -eq 0 ] || fail "$command, humidity missing: exit status $status"
want='{ "temperature": 23.4, "humidity": null, "pressure": 1013.2, "name": "AB-1" }'
[ "$have" = "$want" ] || fail "$command, humidity missing, printed: $have"

finish "the documented command_line sensor's command keeps the readings of $partial without its humidity"
