#!/bin/sh
# Every shell script of the project passes shellcheck, and the POSIX ones
# parse with sh: the programs we install, the tools, the benchmark, the tests
# and the completion. A finding is mended, or suppressed on its own line with
# the reason why the rule is wrong there.
#   shell-check.sh SHELLCHECK SOURCE_DIR
set -u
shellcheck=$1
top=$2
. "$(dirname "$0")/../support/check.sh"

# Scripts by their name or by the shell their first line asks for.
scripts=$(find "$top/.ci" "$top/bench" "$top/src" "$top/tests" "$top/tools" -type f | LC_ALL=C sort |
    while IFS= read -r file; do
        case $file in
            *.sh | *.bash) echo "$file" ;;
            *) head -n 1 "$file" 2>/dev/null | grep -q '^#!.*[/ ]\(sh\|bash\|dash\)$' && echo "$file" ;;
        esac
    done)
[ -n "$scripts" ] || fail "no scripts found under $top"

count=0
for script in $scripts; do
    count=$((count + 1))
    if [ "$(head -n 1 "$script")" = "#!/bin/sh" ]; then
        sh -n "$script" || fail "sh -n $script"
    fi
    # A sourced file says its shell in a directive; sourced files are
    # followed from the script's own folder.
    "$shellcheck" --external-sources --source-path=SCRIPTDIR "$script" || fail "shellcheck $script"
done

# The installed programs are POSIX sh: dash on Debian, any sh elsewhere.
for program in "$top"/src/integrations/tarnel-* "$top"/src/integrations/tarnel_; do
    case $program in *.service | *.timer | *.default | *.conf | *.sh) continue ;; esac
    [ -x "$program" ] || fail "$program is not executable"
    [ "$(head -n 1 "$program")" = "#!/bin/sh" ] || fail "$program does not start with #!/bin/sh"
done
finish "shellcheck: $count scripts"
