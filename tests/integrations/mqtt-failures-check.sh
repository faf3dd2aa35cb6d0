#!/bin/sh
# tarnel-mqtt where something fails, against Debian's mosquitto with a
# password file, an ACL and two TLS listeners (certificates made here with
# openssl), and against peers that are no broker: each case ends within its
# deadline with exit status 2 and its one line. A broker that refuses the
# discovery still gets the state and the availability, and -D offers none.
# A state folder that cannot be written publishes everything and says why
# once. A port that another program holds is reported as such and leaves
# the availability as it was; devices that take their whole share of the
# deadline leave the rest to the others and are published offline.
#   mqtt-failures-check.sh PROGRAMS_DIR TOOL SENSOR_SIM MOSQUITTO MOSQUITTO_PASSWD MOSQUITTO_SUB PYTHON OPENSSL
. "$(dirname "$0")/common.sh"
mosquitto=$1
mosquitto_passwd=$2
mosquitto_sub=$3
python=$4
openssl=$5
here=$(dirname "$0")
times=

# An authority, another that signed nothing of the broker's, and the
# broker's certificates: one for 127.0.0.1, one for another name.
tls=$work/tls
mkdir "$tls" || exit 1
key() { "$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$tls/$1.key" 2>/dev/null; }
authority() {
    key "$1" && "$openssl" req -x509 -new -key "$tls/$1.key" -subj "/CN=tarnel check $1" -days 2 \
        -out "$tls/$1.pem" 2>/dev/null
}
certificate() {
    key "$1" && "$openssl" req -new -key "$tls/$1.key" -subj "/CN=$2" -out "$tls/$1.csr" 2>/dev/null &&
        printf 'subjectAltName=%s\n' "$2" >"$tls/$1.ext" &&
        "$openssl" x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
            -days 2 -extfile "$tls/$1.ext" -out "$tls/$1.pem" 2>/dev/null
}
if ! authority ca || ! authority other || ! certificate right IP:127.0.0.1 ||
    ! certificate wrong DNS:elsewhere.invalid; then
    echo "FAIL: openssl made no certificates"
    exit 1
fi

# Users: one that publishes everything, one that may publish the state
# topics only, one that reads.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
for user in tarnel states reader; do
    set -- -b "$work/passwords" "$user" "$password"
    [ -e "$work/passwords" ] || set -- -c "$@"
    "$mosquitto_passwd" "$@" >/dev/null || { echo "FAIL: mosquitto_passwd"; exit 1; }
done
cat >"$work/acl" <<END
user tarnel
topic write tarnel/#
topic write homeassistant/#
user states
topic write tarnel/#
user reader
topic read #
END
chmod 644 "$tls"/*
chmod 600 "$work/passwords" "$work/acl"
if [ "$(id -u)" -eq 0 ]; then
    chown mosquitto "$work/passwords" "$work/acl" "$tls"/*.key || exit 1
fi
# The plain listener on PORT, TLS on the next two ports.
# shellcheck disable=SC2317  # called by name by on_free_port
start_broker() {
    cat >"$work/mosquitto.conf" <<END
per_listener_settings false
allow_anonymous false
password_file $work/passwords
acl_file $work/acl
persistence false
log_dest stderr
listener $1 127.0.0.1
listener $(($1 + 1)) 127.0.0.1
cafile $tls/ca.pem
certfile $tls/right.pem
keyfile $tls/right.key
listener $(($1 + 2)) 127.0.0.1
cafile $tls/ca.pem
certfile $tls/wrong.pem
keyfile $tls/wrong.key
END
    daemon "$work/mosquitto.log" "$mosquitto" -c "$work/mosquitto.conf"
    broker_pid=$daemon_pid
    # shellcheck disable=SC2317  # called by name by the wait below
    started() { grep -q ' running$' "$work/mosquitto.log" || ! kill -0 "$daemon_pid" 2>/dev/null; }
    wait_until 20 started
}
on_free_port start_broker "$work/mosquitto.log" || fail "the broker did not start: $(cat "$work/mosquitto.log")"
[ -n "$port" ] || exit 1

options() { printf -- '-h 127.0.0.1\n-p %s\n' "$@"; }
options "$port" >"$work/plain"
mkdir "$work/reader" || exit 1
{ options "$port"; printf -- '-u reader\n-P %s\n' "$password"; } >"$work/reader/mosquitto_sub"
for user in tarnel states; do
    { options "$port"; printf -- '-u %s\n-P %s\n' "$user" "$password"; } >"$work/$user.conf"
done
{ options $((port + 1)); printf -- '-u tarnel\n-P %s\n--cafile %s\n' "$password" "$tls/ca.pem"; } >"$work/tls.conf"
{ options $((port + 1)); printf -- '-u tarnel\n-P %s\n--cafile %s\n' "$password" "$tls/other.pem"; } >"$work/untrusted.conf"
{ options $((port + 2)); printf -- '-u tarnel\n-P %s\n--cafile %s\n' "$password" "$tls/ca.pem"; } >"$work/misnamed.conf"
chmod 644 "$work"/*.conf
# What TOPIC retains; nothing after a second, which the broker beside takes
# for none.
retained() { XDG_CONFIG_HOME=$work/reader "$mosquitto_sub" -t "$1" -C 1 -W 1 2>/dev/null; }

sensor
prompt=$sensor_terminal
series=$(series_name "$prompt")
# shellcheck disable=SC2086  # the options split into words
sensor $silent
quiet=$sensor_terminal
# shellcheck disable=SC2086  # the options split into words
sensor $silent
mute=$sensor_terminal

# Runs tarnel-mqtt -n check with a state folder of its own: sets status,
# took (ms) and said (its standard error).
#   run NAME ARGUMENT...
run() {
    name=$1
    shift
    mkdir -p "$work/state-$name"
    start=$(date +%s%N)
    STATE_DIRECTORY=$work/state-$name PATH=$path tarnel-mqtt -n check "$@" 2>"$work/$name.err"
    status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    said=$(cat "$work/$name.err")
}
# Checks the last run: its status, its standard error and its time.
#   expect NAME STATUS LINE MAX_MS
expect() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2: $said"
    [ "$said" = "$3" ] || fail "$1 says: [$said], expected [$3]"
    [ "$took" -le "$4" ] || fail "$1 took $took ms, more than $4"
}

# TLS: a broker that takes the run, an authority that did not sign its
# certificate, a certificate for another name.
run tls -c "$work/tls.conf" "$prompt"
expect "TLS" 0 "" 5000
[ "$(retained "tarnel/check/$series/availability")" = online ] || fail "no availability over TLS"
tls_line() { echo "tarnel-mqtt: the TLS connection to 127.0.0.1:$1 failed: check the port, the authorities (--cafile) and the broker's certificate"; }
run untrusted -c "$work/untrusted.conf" -T 3 "$prompt"
expect "an untrusted authority" 2 "$(tls_line $((port + 1)))" 3500
run misnamed -c "$work/misnamed.conf" -T 3 "$prompt"
expect "a certificate for another name" 2 "$(tls_line $((port + 2)))" 3500

# A broker that refuses the discovery still gets the state and the
# availability; the run says which topic it refused, once.
run states -c "$work/states.conf" "$prompt"
expect "discovery refused" 2 "tarnel-mqtt: the broker at 127.0.0.1:$port refused the message on homeassistant/sensor/tarnel_$series/temperature/config: Not authorized" 5000
[ "$(retained "tarnel/check/$series/availability")" = online ] || fail "a refused discovery stopped the availability"
# Renamed while the broker refuses the discovery: the former node's state
# topics are cleared at once, its discovery message once it may be.
STATE_DIRECTORY=$work/state-states PATH=$path tarnel-mqtt -n check2 -c "$work/states.conf" "$prompt" 2>"$work/rename.err"
status=$?
if [ "$status" -ne 2 ] || [ "$(wc -l <"$work/rename.err")" -ne 1 ]; then
    fail "renamed while the discovery is refused: exit status $status: $(cat "$work/rename.err")"
fi
[ -z "$(retained "tarnel/check/$series/availability")" ] || fail "the former node's availability stays"
STATE_DIRECTORY=$work/state-states PATH=$path tarnel-mqtt -n check2 -c "$work/tarnel.conf" "$prompt" 2>"$work/rename.err" ||
    fail "renamed, the discovery taken: $(cat "$work/rename.err")"
[ "$(cat "$work/rename.err")" = "tarnel-mqtt: cleared what tarnel_check_${series} retained, which this machine no longer publishes" ] ||
    fail "renamed, the discovery taken, says: $(cat "$work/rename.err")"
[ -z "$(retained "homeassistant/device/tarnel_check_$series/config")" ] || fail "the former node's discovery stays"
# Removed for good: cleared, and forgotten by the state folder.
STATE_DIRECTORY=$work/state-states PATH=$path tarnel-mqtt -n check2 -c "$work/tarnel.conf" -r "$prompt" 2>"$work/rename.err" ||
    fail "-r: $(cat "$work/rename.err")"
[ -z "$(retained "tarnel/check2/$series/availability")" ] || fail "-r left the availability"
! grep -q check2 "$work/state-states/published" || fail "-r left the device in the state folder"
# -D offers no discovery: nothing is refused.
run no-discovery -c "$work/states.conf" -n plain -D "$prompt"
expect "-D" 0 "" 5000
[ "$(retained "tarnel/plain/$series/availability")" = online ] || fail "-D published no availability"
[ -z "$(retained "homeassistant/device/tarnel_plain_$series/config")" ] || fail "-D published a discovery message"

# Peers that are no broker, a broker that stops taking messages, and one
# that is gone: in parallel, each within its deadline.
#   NAME PEER OPTIONS_LINE DEADLINE STATUS LINE
peer_line() {
    case $1 in
        silent) echo "no MQTT broker answered at 127.0.0.1:$2 within the run's $3 s (-T)" ;;
        foreign) echo "127.0.0.1:$2 answered, but not as an MQTT broker does: is it the broker's port, with or without TLS as the broker wants?" ;;
        late) echo "the run's deadline of $3 s (-T) passed before the broker at 127.0.0.1:$2 took tarnel/check/$series/state" ;;
    esac
}
cat >"$work/peers" <<END
banner banner - 3 foreign
http http - 3 foreign
silent silent - 3 silent
keepalive silent -k_5 7 silent
stall stall - 3 late
END
runs=
while read -r name kind extra deadline _; do
    daemon "$work/$name.port" "$python" "$here/mqtt-peers.py" "$kind"
    wait_until 10 test -s "$work/$name.port" || fail "no $kind peer: $(cat "$work/$name.port")"
    options "$(head -n 1 "$work/$name.port")" >"$work/$name.conf"
    [ "$extra" = - ] || echo "$extra" | tr _ ' ' >>"$work/$name.conf"
    (run "$name" -c "$work/$name.conf" -D -T "$deadline" "$prompt"; echo "$status $took" >"$work/$name.result") &
    runs="$runs $!"
done <"$work/peers"
for run in $runs; do wait "$run"; done
while read -r name kind extra deadline line; do
    read -r status took <"$work/$name.result"
    said=$(cat "$work/$name.err")
    expect "the $name peer" 2 "tarnel-mqtt: $(peer_line "$line" "$(head -n 1 "$work/$name.port")" "$deadline")" \
        $((deadline * 1000 + 500))
    times="$times $name $took ms,"
done <"$work/peers"

# A state folder that cannot be written: everything is published, and the
# run says once why it could not note it. As root: a read-only file system,
# one without free inodes, and a folder of root's for another user.
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    chmod 755 "$devices" || exit 1
    while read -r name mount reason; do
        folder=$work/unwritable-$name
        mkdir -p "$folder" && chmod 700 "$folder" || exit 1
        gone=$devices/gone-$name
        start=$(date +%s%N)
        # shellcheck disable=SC2016  # expanded by the inner shell
        STATE_DIRECTORY=$folder PATH=$path unshare --mount sh -c '
            mount --make-rprivate /
            if [ "$1" != - ]; then mount -t tmpfs -o "$1" tarnel-state "$2" || exit 9; fi
            shift 2
            if [ "$1" = nobody ]; then
                shift
                exec setpriv --reuid=nobody --regid=nogroup --clear-groups tarnel-mqtt "$@"
            fi
            shift
            exec tarnel-mqtt "$@"' state "$mount" "$folder" \
            "$([ "$name" = owned ] && echo nobody || echo root)" -n check -c "$work/tarnel.conf" "$gone" 2>"$work/$name.err"
        status=$?
        took=$((($(date +%s%N) - start) / 1000000))
        said=$(cat "$work/$name.err")
        expect "a state folder: $name" 3 "tarnel-mqtt: cannot note what was published in $folder ($(echo "$reason" | tr _ ' ')): former topics are cleared again at every run, and a renamed node's are not
tarnel-mqtt: $gone: no such device; published offline" 5000
        [ "$(retained "tarnel/check/$(series_name "$gone")/availability")" = offline ] ||
            fail "a state folder: $name: no availability"
        retained "homeassistant/device/tarnel_check_$(series_name "$gone")/config" | grep -q '"dev"' ||
            fail "a state folder: $name: no discovery"
    done <<END
read-only ro Read-only_file_system
full nr_inodes=1 No_space_left_on_device
owned - Permission_denied
END
fi

# Another program holds the port, with the lock the tool takes and not
# ours: nothing is published, the availability stays.
run busy -c "$work/tarnel.conf" "$prompt"
[ "$status" -eq 0 ] || fail "a run before the port is held: $said"
flock -o "$prompt" sleep 4 &
holder=$!
pids="$pids $holder"
# shellcheck disable=SC2317  # called by name by the wait below
taken() { ! flock -n "$prompt" true; }
wait_until 5 taken || fail "flock did not take $prompt"
run busy -c "$work/tarnel.conf" -T 4 "$prompt"
expect "a held port" 2 "tarnel-mqtt: $prompt: another program holds the port; nothing published" 4500
stop "$holder"
[ "$(retained "tarnel/check/$series/availability")" = online ] || fail "a held port changed the availability"

# Two silent sensors take their whole share of the deadline, 3.33 s of 5;
# the prompt one beside them is read and published, and so are they, as
# offline. Their first day's clearing noted as long past, so that the
# messages are those of a device each.
mkdir -p "$work/state-shares" || exit 1
for device in "$prompt" "$quiet" "$mute"; do
    echo 0 >"$work/state-shares/former-cleared-$(series_name "$device")"
done
run shares -c "$work/tarnel.conf" -T 5 "$quiet" "$prompt" "$mute"
expect "two silent sensors and a prompt one" 3 "tarnel-mqtt: $quiet: the sensor took longer than the run's 3.33 s for reading (-T); published offline
tarnel-mqtt: $mute: the sensor took longer than the run's 3.33 s for reading (-T); published offline" 5500
[ "$(retained "tarnel/check/$series/availability")" = online ] || fail "the prompt sensor among silent ones"
times="$times shares $took ms,"

# The broker gone: its port refuses.
stop "$broker_pid"
run gone -c "$work/tarnel.conf" -T 3 "$prompt"
expect "the broker gone" 2 "tarnel-mqtt: no MQTT broker at 127.0.0.1:$port: the connection was refused" 3500

finish "TLS with an untrusted authority and another name, a refused discovery, -D, peers that are no" \
    "broker or stop taking messages:$times unwritable state folders, a held port, a broker gone"
