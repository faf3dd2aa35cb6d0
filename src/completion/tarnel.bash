# bash completion for tarnel                                  -*- shell-script -*-

# The devices -d can name: COMn for each TARNEL_COMn in the environment,
# the serial devices this machine has, the schemes of a port on another
# machine (rfc2217://HOST:PORT, socket://HOST:PORT), and the texts that name
# a USB adapter: their beginnings, and those of the adapters present, which
# the listing reads from the system without opening a port.
_tarnel_devices()
{
    local name path port text rest
    printf '%s\n' rfc2217:// socket:// usb:serial= usb:id= usb:place=
    if type -P tarnel >/dev/null; then
        while read -r port text rest; do
            [[ -n $port && $text == usb:* && -z $rest ]] && printf '%s\n' "$text"
        done < <(tarnel --list-ports 2>/dev/null)
    fi
    for name in $(compgen -e TARNEL_COM); do
        [[ $name =~ ^TARNEL_COM([1-9][0-9]*)$ ]] && printf '%s\n' "COM${BASH_REMATCH[1]}"
    done
    for path in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [[ -e $path ]] && printf '%s\n' "$path"
    done
}

_tarnel()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local before=
    ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD-2]}
    COMPREPLY=()

    # bash splits --device=COM3 at the equals sign; with nothing after it
    # yet, the equals sign is the current word.
    if [[ $cur == = ]]; then
        before=$prev
        prev='='
        cur=
    fi
    # The device: after -d (alone or ending grouped short options, -vd),
    # after --device or an abbreviation of it down to --d, with or without
    # the equals sign, or attached to -d in the same word (-vdCOM3).
    local option=$prev
    [[ $prev == = ]] && option=$before
    local device=no attached=
    [[ $prev =~ ^-[vthpajn]*d$ ]] && device=yes
    case $option in --d | --de | --dev | --devi | --devic | --device) device=yes ;; esac
    if [[ $cur =~ ^(-[vthpajn]*d)(.+)$ ]]; then
        device=yes
        attached=${BASH_REMATCH[1]}
        cur=${BASH_REMATCH[2]}
    fi
    local candidate
    if [[ $device == yes ]]; then
        while IFS= read -r candidate; do
            [[ $candidate == "$cur"* ]] && COMPREPLY+=("$attached$candidate")
        done < <(_tarnel_devices)
        return 0
    fi

    local options="--help --verbose --device --temperature --humidity --pressure --name --all --json --list-ports
                   -v -d -t -h -p -n -a -j"
    for candidate in $options; do
        [[ $candidate == "$cur"* ]] && COMPREPLY+=("$candidate")
    done
    return 0
}
complete -F _tarnel tarnel
