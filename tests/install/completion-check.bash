# The bash completion, sourced as bash-completion would: what COMPREPLY holds
# for a few command lines.
#   bash completion-check.bash COMPLETION_FILE
set -u
# shellcheck source=../../src/completion/tarnel.bash
source "$1" || { echo "FAIL: cannot source $1"; exit 1; }
failed=0

# Completes the words given, the last being the one under the cursor, and
# compares the sorted candidates.
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _tarnel
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    local want
    # shellcheck disable=SC2086  # the expected candidates are a list of words
    want=$(printf '%s\n' $expected | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "FAIL: tarnel ${*:2}: got [$got], expected [$want]"
        failed=1
    fi
}

# What this machine has: the completion must offer exactly these paths.
devices=
for path in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [[ -e $path ]] && devices+=" $path"
done

network="rfc2217:// socket:// usb:serial= usb:id= usb:place="
# The texts of the adapters present, where the listing can tell them.
if type -P tarnel >/dev/null; then
    while read -r port text rest; do
        [[ -n $port && $text == usb:* && -z $rest ]] && network+=" $text"
    done < <(tarnel --list-ports 2>/dev/null)
fi

for name in $(compgen -e TARNEL_COM); do unset "$name"; done
export TARNEL_COM3=/dev/ttyUSB0 TARNEL_COM12=/dev/ttyACM0 TARNEL_COMX=/dev/null
# shellcheck disable=SC2034  # set but not exported: no program sees it
TARNEL_COM7=/dev/null

all_long="--help --verbose --device --temperature --humidity --pressure --name --all --json --list-ports"
all_short="-v -d -t -h -p -n -a -j"
check "$all_long $all_short" tarnel -
check "$all_long" tarnel --
check "$all_long $all_short" tarnel ""
check "--temperature" tarnel --te
check "--help --humidity" tarnel --h
check "-a" tarnel -d COM3 -a
check "COM3 COM12 $network$devices" tarnel -d ""
check "COM3 COM12" tarnel -v -d CO
check "COM12" tarnel --device COM1
check "COM3 COM12 $network$devices" tarnel --device =
check "COM3 COM12" tarnel --dev = C
check "COM3 COM12 $network$devices" tarnel --d ""
check "COM12" tarnel -vd COM1
check "COM3 COM12" tarnel -jvd C
check "-vdCOM3 -vdCOM12" tarnel -vdC
check "-dCOM12" tarnel -dCOM1
check "rfc2217://" tarnel -d rf
check "socket://" tarnel --device = so
check "usb:serial= usb:id= usb:place=" tarnel -d us
ttys=$(for path in $devices; do [[ $path == /dev/tty* ]] && printf '%s ' "$path"; done)
check "$ttys" tarnel -d /dev/tty

[[ $failed -eq 0 ]] && echo "completion: options, COMn names and devices as expected"
exit $failed
