#!/bin/sh
# tarnel-mqtt where something fails, against Debian's mosquitto with a
# password file, an ACL and two TLS listeners (certificates made here with
# openssl), and against peers that are no broker: each case ends within its
# deadline with exit status 2 and its one line. A broker that refuses the
# discovery still gets the state and the availability, and -D offers none.
# A run writes no file: a full or read-only /tmp stops nothing. A port that another program holds is reported as such and leaves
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
topic readwrite tarnel/#
topic readwrite homeassistant/#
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
expect "discovery refused" 2 "tarnel-mqtt: the broker at 127.0.0.1:$port refused the message on homeassistant/device/tarnel_check_$series/config: Not authorized" 5000
[ "$(retained "tarnel/check/$series/availability")" = online ] || fail "a refused discovery stopped the availability"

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
        late) echo "the run's deadline of $3 s (-T) passed before the broker at 127.0.0.1:$2 took tarnel/check/$series/owner" ;;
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

# The program writes no file: with its TMPDIR full, read-only or not its
# own, and no home, a run publishes as it reads (root only, in a mount
# namespace).
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    chmod 755 "$devices" || exit 1
    while read -r name mount user; do
        gone=$devices/gone-$name
        tmp=$work/tmp-$name
        mkdir "$tmp" || exit 1
        start=$(date +%s%N)
        # shellcheck disable=SC2016  # expanded by the namespace's shell
        PATH=$path HOME=/nonexistent TMPDIR=$tmp unshare --mount sh -c '
            mount --make-rprivate /
            mount -t tmpfs -o "$1" tarnel-tmp "$TMPDIR" || exit 9
            shift
            if [ "$1" = nobody ]; then
                shift
                exec setpriv --reuid=nobody --regid=nogroup --clear-groups tarnel-mqtt "$@"
            fi
            shift
            exec tarnel-mqtt "$@"' tmp "$mount" "$user" -n check -c "$work/tarnel.conf" "$gone" 2>"$work/$name.err"
        status=$?
        took=$((($(date +%s%N) - start) / 1000000))
        said=$(cat "$work/$name.err")
        expect "TMPDIR $name" 3 "tarnel-mqtt: $gone: Error: Open Port (no such device: check the name, or plug the adapter in); published offline" 5000
        [ "$(retained "tarnel/check/$(series_name "$gone")/availability")" = offline ] ||
            fail "TMPDIR $name: no availability"
        retained "homeassistant/device/tarnel_check_$(series_name "$gone")/config" | grep -q '"dev"' ||
            fail "TMPDIR $name: no discovery"
    done <<END
read-only ro root
full nr_inodes=1 root
owned mode=700 nobody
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
