#!/bin/sh
# Debian's Nagios core runs check_tarnel as service checks against simulated
# sensors (answering, out of range, partly silent, silent, and one past its
# time-out) and stores what it parsed in status.dat: the state, the output and
# the performance data, read back here.
#   nagios-check.sh PROGRAMS_DIR TOOL SENSOR_SIM CHECK_TARNEL NAGIOS
. "$(dirname "$0")/common.sh"
check_tarnel=$1
nagios=$2

cp "$check_tarnel" "$work/bin/check_tarnel" && chmod 755 "$work/bin/check_tarnel" || exit 1

sensor
answering=$sensor_terminal
sensor --temperature=36.0 --humidity=75.0
hot=$sensor_terminal
sensor --silent=GH
partly=$sensor_terminal
# shellcheck disable=SC2086  # the options are meant to split
sensor $silent
quiet=$sensor_terminal

# Nagios drops root for its user; its files are that user's.
core=$work/nagios
mkdir "$core" "$core/checkresults" && chown -R "$user:$group" "$core" || exit 1
cat >"$core/nagios.cfg" <<END
log_file=$core/nagios.log
cfg_file=$core/objects.cfg
object_cache_file=$core/objects.cache
precached_object_file=$core/objects.precache
resource_file=$core/resource.cfg
status_file=$core/status.dat
status_update_interval=1
nagios_user=$user
nagios_group=$group
check_external_commands=0
lock_file=$core/nagios.lock
temp_file=$core/nagios.tmp
temp_path=$core
query_socket=$core/nagios.qh
command_file=$core/nagios.cmd
check_result_path=$core/checkresults
retain_state_information=0
state_retention_file=$core/retention.dat
interval_length=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
check_result_reaper_frequency=1
enable_notifications=0
enable_flap_detection=0
use_syslog=0
log_initial_states=1
illegal_macro_output_chars=\`~\$&|'"<>
END
echo "\$USER1\$=$work/bin" >"$core/resource.cfg"
service() {
    cat <<END
define service {
    host_name sensors
    service_description $1
    check_command check_tarnel!$2
    check_interval 3600
    retry_interval 3600
    max_check_attempts 1
    check_period always
    notification_period always
    contacts nobody
}
END
}
{
    cat <<END
define timeperiod {
    timeperiod_name always
    alias always
    sunday 00:00-24:00
    monday 00:00-24:00
    tuesday 00:00-24:00
    wednesday 00:00-24:00
    thursday 00:00-24:00
    friday 00:00-24:00
    saturday 00:00-24:00
}
define command {
    command_name check_tarnel
    command_line \$USER1\$/check_tarnel \$ARG1\$
}
define command {
    command_name none
    command_line /bin/true
}
define contact {
    contact_name nobody
    host_notifications_enabled 0
    service_notifications_enabled 0
    host_notification_period always
    service_notification_period always
    host_notification_options n
    service_notification_options n
    host_notification_commands none
    service_notification_commands none
}
define host {
    host_name sensors
    address 127.0.0.1
    check_command none
    max_check_attempts 1
    check_period always
    notification_period always
    contacts nobody
}
END
    service answering "-d $answering -w 28,70 -c 35,80"
    service hot "-d $hot -w 28,70 -c 35,80"
    service partly "-d $partly -w 28,70 -c 35,80"
    service quiet "-d $quiet -q temperature"
    service late "-d $quiet -t 1"
} >"$core/objects.cfg"
chown "$user:$group" "$core/nagios.cfg" "$core/objects.cfg" "$core/resource.cfg"

"$nagios" -v "$core/nagios.cfg" >"$core/verify.log" 2>&1 || { cat "$core/verify.log"; echo "FAIL: nagios -v"; exit 1; }
daemon "$core/run.log" "$nagios" "$core/nagios.cfg"
nagios_pid=$daemon_pid

# A service's stored field: FIELD of the servicestatus block of SERVICE.
field() {
    awk -v service="$1" -v field="$2" '
        /^servicestatus \{/ { block = 1; name = ""; value = ""; next }
        block && /^[ \t]*}/ { if (name == service) print value; block = 0; next }
        block {
            line = $0; sub(/^[ \t]*/, "", line)
            key = line; sub(/=.*/, "", key)
            rest = line; sub(/^[^=]*=/, "", rest)
            if (key == "service_description") name = rest
            if (key == field) value = rest
        }' "$core/status.dat" 2>/dev/null
}
# shellcheck disable=SC2317  # called by name by wait_until
all_checked() {
    kill -0 "$nagios_pid" 2>/dev/null || return 0
    for name in answering hot partly quiet late; do
        [ "$(field "$name" has_been_checked)" = 1 ] || return 1
    done
}
wait_until 40 all_checked || { cat "$core/run.log" "$core/nagios.log"; echo "FAIL: not every service was checked"; exit 1; }

# Each service: state, output and performance data as Nagios stored them.
expect() {
    state=$(field "$1" current_state)
    output=$(field "$1" plugin_output)
    perf=$(field "$1" performance_data)
    [ "$state" = "$2" ] || fail "$1: state $state, not $2 ($output)"
    [ "$output" = "$3" ] || fail "$1: output '$output', not '$3'"
    [ "$perf" = "$4" ] || fail "$1: performance data '$perf', not '$4'"
}
degrees=$(printf '\302\260C')
expect answering 0 "TARNEL OK - temperature 23.4 $degrees, humidity 45.6 %, pressure 1013.2 hPa" \
    "temperature=23.4;28;35 humidity=45.6%;70;80 pressure=1013.2"
expect hot 2 "TARNEL CRITICAL - temperature 36.0 $degrees (critical), humidity 75.0 % (warning), pressure 1013.2 hPa" \
    "temperature=36.0;28;35 humidity=75.0%;70;80 pressure=1013.2"
expect partly 3 "TARNEL UNKNOWN - temperature 23.4 $degrees, humidity not obtained, pressure 1013.2 hPa" \
    "temperature=23.4;28;35 humidity=U;70;80 pressure=1013.2"
expect quiet 3 "TARNEL UNKNOWN - temperature not obtained" "temperature=U"
expect late 3 "TARNEL UNKNOWN - no result within 1 s" ""

finish "nagios: check_tarnel's states, outputs and performance data as Nagios stored them"
