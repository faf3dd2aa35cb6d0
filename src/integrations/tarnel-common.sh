# shellcheck shell=sh
# What every program for the monitoring systems does alike: which device a
# text names, the name of that device's series, labels as valid UTF-8, and
# one reading of a device at a time. The build writes this file into each
# program in place of the line that sources it, so that each installed
# program stands alone. The including program sets "program" to its name,
# and takes "device", "series", "output" and "status" from the helpers.
# shellcheck disable=SC2034,SC2154

# Byte-wise text handling, and the point as the decimal separator.
LC_ALL=C
export LC_ALL

# Longest name of a series: collectd takes no longer plugin instance, and a
# device's name must be the same in every program.
series_limit=127

# The bytes from standard input, line feeds included and a dot added, in
# the form MODE of text_as. Straight code, no awk functions: lintian takes
# their keyword for a bashism.
text_awk() {
    awk -v mode="$1" '
        BEGIN { for (i = 1; i < 256; i++) byte[sprintf("%c", i)] = i }
        { text = text (NR > 1 ? "\n" : "") $0 }
        END {
            text = substr(text, 1, length(text) - 1)
            n = length(text)
            out = ""
            if (mode == "series") {
                if (substr(text, 1, 5) == "/dev/" && n > 5 && substr(text, 6, 1) != "/") {
                    text = substr(text, 6)
                    n -= 5
                }
                codes = ""
                for (i = 1; i <= n; i++) {
                    ch = substr(text, i, 1)
                    if (ch ~ /[A-Za-z0-9]/) { out = out ch; continue }
                    out = out "_"
                    at = index("_-/.:", ch)
                    codes = codes (at ? substr("udspc", at, 1) : sprintf("x%02X", byte[ch]))
                }
                printf "%s", codes == "" ? out : out "__" codes
                exit
            }
            if (mode == "unseries") {
                if (text !~ /_/) { printf "/dev/%s", text; exit }
                at = 0
                for (i = 1; i < n; i++) if (substr(text, i, 2) == "__") at = i
                letters = substr(text, 1, at - 1)
                codes = substr(text, at + 2)
                if (at == 0 || letters !~ /^[A-Za-z0-9_]*$/ || codes !~ /^([udspc]|x[0-9A-F][0-9A-F])+$/) exit
                n = length(letters)
                for (i = 1; i <= n; i++) {
                    ch = substr(letters, i, 1)
                    if (ch != "_") { out = out ch; continue }
                    if (codes == "") exit
                    code = substr(codes, 1, 1)
                    if (code == "x") {
                        c = index("0123456789ABCDEF", substr(codes, 2, 1)) * 16 + \
                            index("0123456789ABCDEF", substr(codes, 3, 1)) - 17
                        if (c == 0) exit
                        out = out sprintf("%c", c)
                        codes = substr(codes, 4)
                    } else {
                        out = out substr("_-/.:", index("udspc", code), 1)
                        codes = substr(codes, 2)
                    }
                }
                if (codes != "") exit
                network = tolower(out) ~ /^((rfc2217|socket):\/\/|usb:)/
                printf "%s", substr(out, 1, 1) == "/" || network ? out : "/dev/" out
                exit
            }
            # UTF-8: valid sequences as they are, any other byte as Latin-1.
            i = 1
            while (i <= n) {
                c = byte[substr(text, i, 1)]
                if (c < 128) { out = out substr(text, i, 1); i++; continue }
                size = 0; low = 128; high = 191
                if (c >= 194 && c <= 223) size = 2
                else if (c >= 224 && c <= 239) {
                    size = 3
                    if (c == 224) low = 160
                    if (c == 237) high = 159
                } else if (c >= 240 && c <= 244) {
                    size = 4
                    if (c == 240) low = 144
                    if (c == 244) high = 143
                }
                ok = size > 0 && i + size - 1 <= n
                if (ok) { b = byte[substr(text, i + 1, 1)]; ok = b >= low && b <= high }
                for (j = 2; ok && j < size; j++) {
                    b = byte[substr(text, i + j, 1)]
                    ok = b >= 128 && b <= 191
                }
                if (ok) { out = out substr(text, i, size); i += size }
                else { out = out sprintf("%c%c", 192 + int(c / 64), 128 + c % 64); i++ }
            }
            if (mode == "label") {
                n = length(out)
                for (i = 1; i <= n; i++) {
                    ch = substr(out, i, 1)
                    if (ch == "\\" || ch == "\"") printf "\\%s", ch
                    else if (ch == "\n") printf "\\n"
                    else printf "%s", ch
                }
            } else {
                if (mode == "title") gsub(/[\001-\037\177]/, "?", out)
                printf "%s", out
            }
        }'
}

# TEXT in the form MODE: utf8, valid UTF-8 with every byte that is not read
# as Latin-1, as the tool's JSON form reads a name; label, that escaped for
# a Prometheus label; title, that on one line; series, the name of a device path (series_name); unseries, the
# path of such a name, or nothing when TEXT is none. The dot keeps trailing
# line feeds from the command substitution of the caller.
#   text_as MODE TEXT
text_as() {
    printf '%s.' "$2" | text_awk "$1"
}

# The name of the series of a device path: the path under /dev with every
# byte other than a letter or a digit written as _, and, when there is one,
# __ and for each of them in turn u for _, d for -, s for /, p for ., c for :
# or xHH for any other byte. Two paths never share a name, and ttyUSB0 is
# ttyUSB0. A path not under /dev keeps its leading slash: /tmp/x is
# _tmp_x__ss. A network port's text is named the same way:
# rfc2217://10.0.0.5:2217 is rfc2217___10_0_0_5_2217__csspppc.
series_name() {
    text_as series "$1"
}

# Sets "device" to the path that TEXT names: a path, a network port's text
# (rfc2217://HOST:PORT, socket://HOST:PORT) or an adapter's (usb:...) as it
# is, anything else the
# node under /dev that the tool itself would not take for a COM port.
# Fails with a message for what no series can be named after.
#   device_path TEXT
device_path() {
    case $1 in
        '')
            echo "$program: an empty device name" >&2
            return 1 ;;
        /*) device=$1 ;;
        [Rr][Ff][Cc]2217://* | [Ss][Oo][Cc][Kk][Ee][Tt]://* | [Uu][Ss][Bb]:*) device=$1 ;;
        *)
            # The tool reads a text with COM in it as a COM port, which has
            # no path to show; a node of that name under /dev is read as such.
            if [ ! -e "/dev/$1" ] && [ ! -L "/dev/$1" ]; then
                case $1 in
                    *[Cc][Oo][Mm]*)
                        echo "$program: $1: a COM port name; name the device by its path, such as /dev/ttyS0" >&2
                        return 1 ;;
                esac
            fi
            device=/dev/$1 ;;
    esac
    series=$(series_name "$device")
    if [ "${#series}" -gt "$series_limit" ]; then
        echo "$program: $device: the path is too long to name its series ($series_limit characters at most): link the device under a shorter name" >&2
        return 1
    fi
}

# Checks every device text at once, before anything is read.
check_devices() {
    for text; do
        device_path "$text" || return 1
    done
}

# Reads DEVICE with the tool's OPTIONs: sets "output" and "status", the
# tool's exit status, or "busy" when another run of ours still read the
# device after SECONDS. A run may set "after_read" to a function that
# looks at the result while the lock is still held. Runs of the programs on
# one device take turns through a lock of their own, taken on a file under
# /run/lock named after the device the path leads to (a network port:
# named after its text): a lock on the node itself would be one the tool
# waits for only a second. Without such a file, the run goes on alone.
#   read_sensor SECONDS DEVICE OPTION...
read_sensor() {
    wait_seconds=$1
    read_device=$2
    shift 2
    output=
    case $read_device in
        /*) target=$(readlink -f -- "$read_device" 2>/dev/null) || target=$read_device ;;
        *) target=$read_device ;;
    esac
    lock=/run/lock/tarnel-$(series_name "$target").lock
    # Opened for reading and without creating it when it is there: a file
    # another user made in this sticky folder may refuse a creating open.
    if [ ! -e "$lock" ]; then
        (umask 022 && : >>"$lock") 2>/dev/null
    fi
    if command -v flock >/dev/null 2>&1 && { : <"$lock"; } 2>/dev/null; then
        {
            if flock -w "$wait_seconds" 9; then
                run_tool "$@" 9<&-
                [ -z "${after_read:-}" ] || "$after_read"
            else
                status=busy
            fi
        } 9<"$lock"
    else
        run_tool "$@"
        [ -z "${after_read:-}" ] || "$after_read"
    fi
}

# After a run of -a that read nothing, sets "cause" to why the tool could
# not open "read_device", as -v says it on a run of its own: "Error: Open
# Port (no such device: ...)"; empty when that run opened the port, or
# did not end within the open's time. Meant as "after_read", so that the
# lock is still held.
# shellcheck disable=SC2317  # called by name by read_sensor
open_cause() {
    cause=
    [ "$status" = 2 ] && [ "$output" = "NaN
NaN
NaN
UNKNOWN" ] || return 0
    # An open fails within its second; a port that opened is not read.
    verbose=$(timeout -k 1 2 tarnel -v -d "$read_device" -n 2>/dev/null)
    failure=$(printf '%s\n' "$verbose" | sed -n 2p)
    reason=$(printf '%s\n' "$verbose" | sed -n 3p)
    case $failure in
        "$read_device: Error: "*) cause=${failure#"$read_device: "} ;;
        *) return 0 ;;
    esac
    case $reason in
        "$read_device: "?*) cause="$cause (${reason#"$read_device: "})" ;;
    esac
}

# The tool on "read_device" with OPTIONs.
run_tool() {
    output=$(tarnel -d "$read_device" "$@" 2>/dev/null)
    status=$?
}

# Whether the values a run read from "device" may be stored under the series
# that the sensor named RECORDED was seen on (its name as text_as label
# gives it; empty when no sensor's was), the sensor having answered NAME on
# a run of -a with STATUS. Sets "answered" to the answering sensor's name in
# that form when it is usable (not UNKNOWN, empty or unread): a series
# without a record adopts it. A sensor that answers another name, or none
# where one was recorded, stores nothing, and one line says so and that
# HOW accepts it.
#   sensor_allowed RECORDED NAME STATUS VALUES HOW
# shellcheck disable=SC2317  # not every program keeps its sensors
sensor_allowed() {
    answered=
    if { [ "$3" = 0 ] || [ "$3" = 2 ]; } && [ -n "$2" ] && [ "$2" != UNKNOWN ]; then
        answered=$(text_as label "$2")
    fi
    [ -n "$1" ] || return 0
    [ "$answered" != "$1" ] || return 0
    # Nothing read at all: missing values are no other sensor's.
    [ -n "$answered" ] || [ -n "$4" ] || return 0
    if [ -n "$answered" ]; then
        echo "$program: $device: the sensor \"$answered\" answers where \"$1\" did: nothing is stored for it (to accept it, $5)" >&2
    else
        echo "$program: $device: a sensor without a name answers where \"$1\" did: nothing is stored for it (to accept it, $5)" >&2
    fi
    return 1
}

# The name that the record FILE holds, in the form of text_as label: the
# line 'sensor name="NAME"' (or, in a Prometheus file of an earlier
# release, its sensor_info sample). Nothing for a missing or damaged record:
# a record is written only where there was none, so a damaged one is a
# write cut short, and none is what was there before it.
#   recorded_name FILE
# shellcheck disable=SC2317  # not every program keeps its sensors
recorded_name() {
    [ -f "$1" ] || return 0
    kept=$(sed -n -e 's/^\(# \)\{0,1\}tarnel-sensor name="\(\([^"\\]\|\\.\)*\)"$/\2/p' \
        -e 's/^tarnel_sensor_info{.*,name="\(\([^"\\]\|\\.\)*\)"} 1$/\1/p' "$1" 2>/dev/null | sed -n 1p)
    case $kept in
        '' | UNKNOWN) ;;
        *) printf '%s' "$kept" ;;
    esac
}
