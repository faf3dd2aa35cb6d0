#!/bin/sh
# Names of network hosts go through the C library's resolver, within the
# open's second: in a mount and network namespace of its own, with private
# /etc/hosts, /etc/resolv.conf and /etc/nsswitch.conf and a local name server
# (nameserver.py) that answers, answers late, fails, truncates or forges.
# Forged answers are never used; slow ones within the second are.
#   resolver-check.sh TARNEL PYTHON WORKDIR
# Needs root for the namespaces: skipped (77) without.
set -u
tool=$1 python=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${TARNEL_IN_NAMESPACE:-}" ]; then
    if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
        echo "SKIP: needs root, unshare and ip"
        exit 77
    fi
    TARNEL_IN_NAMESPACE=1 exec unshare -m -n sh "$0" "$@"
fi

. "$here/../support/check.sh"
fresh_dir "$work"
ip link set lo up || { echo "FAIL: no loopback"; exit 1; }
# A link-local address, reached through the loopback's zone.
ip addr add fe80::1/64 dev lo nodad || fail "cannot give lo a link-local address"

cat >"$work/hosts" <<'END'
127.0.0.1 localhost
::1 localhost
127.0.0.1 sensorpi.local
END
cat >"$work/resolv.conf" <<'END'
nameserver 127.0.0.1
search one.test two.test
END
echo 'hosts: files dns' >"$work/nsswitch.conf"
for file in hosts resolv.conf nsswitch.conf; do
    mount --bind "$work/$file" "/etc/$file" || { echo "FAIL: cannot mount over /etc/$file"; exit 1; }
done

"$python" "$here/nameserver.py" "$work/connections" "$work/ready" 2>"$work/server.err" &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 100); do
    [ -s "$work/ready" ] && break
    sleep 0.05
done
[ -s "$work/ready" ] || { echo "FAIL: the name server did not start: $(cat "$work/server.err")"; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# DEVICE WHERE MAX_MS: the tool reads the temperature from DEVICE; WHERE is
# the one local address it reached (none: it reached nothing), within MAX_MS
# from start to exit. A true address answers 23.4, a forged one 66.0; what
# reached nothing prints the missing value.
check() {
    : >"$work/connections"
    start=$(now_ms)
    out=$("$tool" -d "$1" -t 2>"$work/err")
    status=$?
    took=$(($(now_ms) - start))
    # A connection the kernel took is in the log within moments.
    sleep 0.1
    reached=$(sort -u "$work/connections" | tr '\n' ' ' | sed 's/ $//')
    [ -n "$reached" ] || reached=none
    [ "$reached" = "$2" ] || fail "$1: reached $reached; expected $2"
    expected=23.4
    [ "$2" = none ] && expected=NaN
    [ "$out" = "$expected" ] || fail "$1: printed $out; expected $expected"
    # A value is exit status 0, a port that did not open 2.
    [ "$status" -eq "$([ "$expected" = NaN ] && echo 2 || echo 0)" ] || fail "$1: exit status $status"
    [ -s "$work/err" ] && fail "$1: stderr: $(cat "$work/err")"
    [ "$took" -le "$3" ] || fail "$1: took $took ms; the bound was $3"
    [ -z "${TARNEL_SHOW_TIMES:-}" ] || echo "$1: $reached in $took ms"
}

# The open's second, and what a loaded machine adds to starting the tool.
bound=1600
# Failures the server states come back at once.
fast=700

[ "$(getent hosts sensorpi.local | awk '{ print $1 }')" = 127.0.0.1 ] || fail "getent does not see sensorpi.local"
while read -r device where limit; do
    check "$device" "$where" "$limit"
done <<END
socket://sensorpi.local:2000 127.0.0.1 $bound
socket://localhost:2000 ::1 $bound
socket://good.test:2000 127.0.0.1 $bound
socket://sensor:2000 127.0.0.1 $bound
socket://late300.test:2000 127.0.0.1 $bound
socket://tc.test:2000 127.0.0.1 $bound
socket://forgeq.test:2000 127.0.0.1 $bound
socket://forgeid.test:2000 127.0.0.1 $bound
socket://forgeowner.test:2000 none $bound
socket://late1500.test:2000 none $bound
socket://silent.test:2000 none $bound
socket://servfail.test:2000 none $fast
socket://refused.test:2000 none $fast
socket://nosuchname.test:2000 none $fast
socket://[fe80::1%25lo]:2000 fe80::1 $bound
socket://[fe80::1%lo]:2000 fe80::1 $bound
socket://[::1]:2000 ::1 $bound
END
# DEVICE CAUSE: the line -v prints after the open's failure.
cause() {
    said=$("$tool" -v -d "$1" -t 2>&1 | sed -n 3p)
    [ "$said" = "$1: $2" ] || fail "$1: -v says \"$said\"; expected \"$1: $2\""
}
cause socket://nosuchname.test:2000 "no such host: the name is not known; check it"
cause socket://late1500.test:2000 "no such host within the time: the name was not resolved within the second allowed; check the name servers, or give the host's address"

finish "names through the resolver: files, search domains, late, failed, truncated and forged answers, zones"
