#!/bin/sh
# The installer, as an administrator deploys it: its tables, then under Wine's
# msiexec in a prefix of its own, silent install, a reinstall, a rebuild of the
# same version, an upgrade, a refused downgrade, removal, and another folder.
#   msi-check.sh CPACK CMAKE MSIINFO WIXL MSIBUILD WINE_ENV WINDOWS_BUILD_DIR
#                WORK_DIR VERSION SENSOR_SIM PROJECT_DIR   (WINEPREFIX: the tests' prefix)
set -u
cpack=$1
cmake=$2
msiinfo=$3
wixl=$4
msibuild=$5
wine_env=$6
build=$7
work=$8
version=$9
sim=${10}
project=${11}
. "$(dirname "$0")/../support/check.sh"

# The upgrade code and the component GUIDs, as every release had them: a
# change would make Windows Installer see another product, or lose count of
# the files that each installation holds.
upgrade_code='{7610BE31-1F13-48F4-AC42-5F2722E81E3D}'
components='CheckTarnelExe {248E09A9-EE65-4E26-985B-F3D398225A98} INSTALLFOLDER check_tarnel.exe
LicenseTxt {90AB3A93-9E9A-4E53-B322-303388822633} INSTALLFOLDER LICENSE.txt
ReadmeTxt {72B2EA90-4B07-4934-AA1D-94762465DDD6} INSTALLFOLDER README.txt
TarnelExe {91F46D88-AC3F-42AF-BD64-FF6EEDD1FFBC} INSTALLFOLDER tarnel.exe'

shared_prefix=${WINEPREFIX:?WINEPREFIX must name the tests prefix}
fresh_dir "$work"
name=tarnel-$version-win32

# Two builds of the same sources: the installer lies beside the zip.
for n in 1 2; do
    mkdir "$work/build$n"
    make_packages "$cpack" "$build" "$work/build$n"
    if [ ! -f "$work/build$n/$name.msi" ] || [ ! -f "$work/build$n/$name.zip" ]; then
        echo "FAIL: the package step made no $name.msi beside $name.zip: $(ls "$work/build$n")"
        exit 1
    fi
done
msi=$work/build1/$name.msi
rebuilt=$work/build2/$name.msi
mkdir "$work/zip"
(cd "$work/zip" && "$cmake" -E tar xf "$work/build1/$name.zip") || fail "cannot unpack the zip"
files=$work/zip/$name

# A newer build: the version raised, and a README that tells the files apart.
newer_version=$(echo "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
cp -R "$files" "$work/newer-files"
printf 'Raised to %s by the test.\r\n' "$newer_version" >>"$work/newer-files/README.txt"
newer=$work/newer.msi
"$cmake" -DFILES="$work/newer-files" -DVERSION="$newer_version" -DOUTPUT="$newer" -DWIXL="$wixl" \
    -DMSIBUILD="$msibuild" -DSOURCE="$project/packaging/windows" -P "$project/cmake/Msi.cmake" >"$work/newer.log" 2>&1 ||
    { cat "$work/newer.log"; echo "FAIL: cannot build the newer installer"; exit 1; }

# --- The tables ---------------------------------------------------------

# Rows of a table without its three header lines, fields split by tabs.
table() {
    "$msiinfo" export "$1" "$2" | tr -d '\r' | tail -n +4
}
property() {
    table "$1" Property | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}
component_rows() {
    table "$1" Component | awk -F '\t' '{ print $1, $2, $3, $6 }' | sort
}

for package in "$msi" "$rebuilt" "$newer"; do
    label=$(basename "$package")
    [ "$(property "$package" UpgradeCode)" = "$upgrade_code" ] ||
        fail "$label: upgrade code $(property "$package" UpgradeCode), expected $upgrade_code"
    [ "$(component_rows "$package")" = "$components" ] ||
        fail "$label: the components changed: $(component_rows "$package")"
    [ "$(property "$package" ProductName)" = tarnel ] || fail "$label: product name $(property "$package" ProductName)"
    [ "$(property "$package" Manufacturer)" = "The tarnel developers" ] ||
        fail "$label: publisher $(property "$package" Manufacturer)"
    [ "$(property "$package" ALLUSERS)" = 1 ] || fail "$label: not installed per machine"
    [ "$(table "$package" Environment)" = "$(printf 'PATH\t=-*PATH\t[~];[INSTALLFOLDER]\tTarnelExe')" ] ||
        fail "$label: the PATH entry is $(table "$package" Environment)"
    # The old product goes before the new one's files come, and the PATH
    # entry has its two actions.
    table "$package" InstallExecuteSequence | awk -F '\t' '
        { at[$1] = $3 }
        END {
            if (!("RemoveEnvironmentStrings" in at) || !("WriteEnvironmentStrings" in at)) exit 1
            if (at["RemoveExistingProducts"] == "" || at["RemoveExistingProducts"] + 0 >= at["InstallInitialize"] + 0) exit 1
        }' || fail "$label: the execute sequence lacks the PATH actions or removes the old product late"
    table "$package" LaunchCondition | grep -Fq "$(printf 'NOT WIX_DOWNGRADE_DETECTED\tA newer version of tarnel is already installed.')" ||
        fail "$label: no launch condition refuses a downgrade"
done
[ "$(property "$msi" ProductVersion)" = "$version" ] || fail "product version $(property "$msi" ProductVersion), expected $version"
[ "$(property "$newer" ProductVersion)" = "$newer_version" ] || fail "the newer build's version is $(property "$newer" ProductVersion)"
# Each build is a product of its own, so that a rebuild replaces the other.
[ "$(property "$msi" ProductCode)" != "$(property "$rebuilt" ProductCode)" ] || fail "two builds share a product code"
# The four files of the zip, by size; their bytes are compared once installed.
sizes=$(table "$msi" File | awk -F '\t' '{ print $3, $4 }' | sort)
expected_sizes=$(for f in LICENSE.txt README.txt check_tarnel.exe tarnel.exe; do echo "$f $(wc -c <"$files/$f")"; done)
[ "$sizes" = "$expected_sizes" ] || fail "the installer's files are not the zip's: $sizes"
# The programs with the version of their resources, so that they replace an
# older copy in the folder; the texts unversioned, with a hash.
versions=$(table "$msi" File | awk -F '\t' '{ print $3, ($5 == "" ? "-" : $5) }' | sort | tr '\n' ' ')
[ "$versions" = "LICENSE.txt - README.txt - check_tarnel.exe $version.0 tarnel.exe $version.0 " ] ||
    fail "the files' versions: $versions"
[ "$(table "$msi" MsiFileHash | cut -f 1 | sort | tr '\n' ' ')" = "LICENSE.txt README.txt " ] ||
    fail "the file hashes: $(table "$msi" MsiFileHash | cut -f 1)"
kib=$(( ($(echo "$expected_sizes" | awk '{ s += $2 } END { print s }') + 1023) / 1024 ))
[ "$(property "$msi" ARPSIZE)" = "$kib" ] || fail "size $(property "$msi" ARPSIZE) KiB, the files have $kib"

# --- Under msiexec, in a prefix of its own ------------------------------

# A copy of the tests' prefix costs no prefix creation: its files are linked,
# not copied, but for the registry and the update stamp, which Wine writes.
# Nothing else of it is written: the prefix is as new as its Wine, so no
# update rewrites its programs.
# (start_sensor takes the name "prefix" for its own.)
wine_prefix=$work/prefix
# A port link that another test removes meanwhile may fail the copy, and
# matters not; a folder on another file system takes a real copy.
cp -al "$shared_prefix" "$wine_prefix" 2>"$work/copy.err"
if [ ! -f "$wine_prefix/system.reg" ] || [ ! -d "$wine_prefix/drive_c/windows" ]; then
    rm -rf "$wine_prefix"
    cp -a "$shared_prefix" "$wine_prefix" || { echo "FAIL: cannot copy the prefix $shared_prefix"; exit 1; }
fi
for f in "$shared_prefix"/*.reg "$shared_prefix"/.update-timestamp; do
    [ -f "$f" ] && cp --remove-destination "$f" "$wine_prefix/"
done
export WINEPREFIX="$wine_prefix"
sh "$wine_env" init || { echo "FAIL: cannot start Wine in $wine_prefix"; exit 1; }
trap 'sh "$wine_env" stop' EXIT

if [ "${WINEARCH:-win32}" = win32 ]; then
    program_files='C:\Program Files'
    program_files_unix="$wine_prefix/drive_c/Program Files"
else
    # 64-bit Windows puts a 32-bit package in the 32-bit Program Files.
    program_files='C:\Program Files (x86)'
    program_files_unix="$wine_prefix/drive_c/Program Files (x86)"
fi
folder="$program_files\\tarnel\\"
folder_unix="$program_files_unix/tarnel"

winpath() {
    printf 'Z:%s' "$1" | tr / "\\\\"
}
# Each run leaves its log, msiexec-N.log, for a failure to be read.
runs=0
msiexec() {
    runs=$((runs + 1))
    sh "$wine_env" run msiexec "$@" /l*v "$(winpath "$work/msiexec-$runs.log")" >"$work/msiexec.out" 2>&1
}
wine_cmd() {
    sh "$wine_env" run cmd /c "$1" 2>"$work/cmd.err" | tr -d '\r'
}
system_path() {
    sh "$wine_env" run reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
        tr -d '\r' | sed -n 's/^    PATH    REG_[A-Z_]*    //p'
}
# PATH's entries, one a line, empty ones left out.
path_entries() {
    printf '%s\n' "$1" | tr ';' '\n' | grep -v '^$'
}
# Product code, version, size and publisher of each tarnel entry in Apps &
# features; on 64-bit Windows in either registry view.
uninstall_entries() {
    key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    if [ "${WINEARCH:-win32}" = win32 ]; then
        sh "$wine_env" run reg query "$key" /s
    else
        sh "$wine_env" run reg query "$key" /s /reg:64
        sh "$wine_env" run reg query "$key" /s /reg:32
    fi | tr -d '\r' | awk '
        /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
        $1 == "DisplayName" { name[key] = substr($0, index($0, "REG_SZ") + 10) }
        $1 == "DisplayVersion" { version[key] = $3 }
        $1 == "Publisher" { publisher[key] = substr($0, index($0, "REG_SZ") + 10) }
        $1 == "Size" { size[key] = $3 }
        END { for (k in name) if (name[k] == "tarnel") print k, version[k], size[k], publisher[k] }' | sort -u
}
# The installed folder holds the four files, byte for byte these.
same_files() {
    for f in LICENSE.txt README.txt check_tarnel.exe tarnel.exe; do
        cmp -s "$1/$f" "$2/$f" || return 1
    done
    [ "$(find "$2" -mindepth 1 | wc -l)" -eq 4 ]
}
# Windows' exit status of msiexec as Wine gives it: its low byte.
status_of() {
    echo $(($1 % 256))
}

original_path=$(system_path)
[ -n "$original_path" ] || fail "the prefix has no system PATH"

# Silent install: the files, PATH, and the entry with its version.
msiexec /i "$(winpath "$msi")" /qn
status=$?
[ "$status" -eq 0 ] || fail "msiexec /i $name.msi /qn: exit status $status: $(cat "$work/msiexec.out")"
same_files "$files" "$folder_unix" || fail "$folder does not hold the zip's four files: $(ls -la "$folder_unix" 2>&1)"
path=$(system_path)
[ "$(path_entries "$path" | grep -Fxc "$folder")" -eq 1 ] || fail "the system PATH does not hold $folder once: $path"
[ "$(path_entries "$path" | grep -Fxv "$folder")" = "$(path_entries "$original_path")" ] ||
    fail "the rest of the PATH changed: $path"
entries=$(uninstall_entries)
[ "$entries" = "$(property "$msi" ProductCode) $version $kib The tarnel developers" ] ||
    fail "Apps & features after the install: $entries"

# By name from a new cmd: the PATH is the registry's, tarnel.exe reads the
# simulated sensor on COM7, check_tarnel.exe says its version.
by_name="by name from cmd"
if [ "${WINEARCH:-win32}" != win32 ]; then
    by_name="not run by name (this machine runs no 32-bit programs)"
elif start_sensor "$sim" "$work/sim"; then
    sh "$wine_env" map COM7 "$sensor_terminal"
    out=$(cd "$work" && wine_cmd 'tarnel.exe -d COM7 -a -j')
    [ "$out" = '{ "temperature": 23.4, "humidity": 45.6, "pressure": 1013.2, "name": "AB-1" }' ] ||
        fail "tarnel.exe -d COM7 -a -j from a new cmd printed: $out $(cat "$work/cmd.err")"
    kill "$sensor_pid" 2>/dev/null
    wait "$sensor_pid" 2>/dev/null
    out=$(cd "$work" && wine_cmd 'check_tarnel.exe -V')
    [ "$out" = "check_tarnel $version" ] || fail "check_tarnel.exe -V from a new cmd printed: $out"
fi

# The same package again, then a rebuild of the same version: one entry.
msiexec /i "$(winpath "$msi")" /qn
status=$?
[ "$status" -eq 0 ] || fail "the same package again: exit status $status"
msiexec /i "$(winpath "$rebuilt")" /qn
status=$?
[ "$status" -eq 0 ] || fail "a rebuild of the same version: exit status $status: $(cat "$work/msiexec.out")"
entries=$(uninstall_entries)
[ "$entries" = "$(property "$rebuilt" ProductCode) $version $kib The tarnel developers" ] ||
    fail "Apps & features after the same version again and rebuilt: $entries"
[ "$(path_entries "$(system_path)" | grep -Fxc "$folder")" -eq 1 ] || fail "the PATH after the rebuild: $(system_path)"

# A newer version replaces it in place.
msiexec /i "$(winpath "$newer")" /qn
status=$?
[ "$status" -eq 0 ] || fail "the newer package: exit status $status: $(cat "$work/msiexec.out")"
newer_kib=$(property "$newer" ARPSIZE)
entries=$(uninstall_entries)
[ "$entries" = "$(property "$newer" ProductCode) $newer_version $newer_kib The tarnel developers" ] ||
    fail "Apps & features after the upgrade: $entries"
same_files "$work/newer-files" "$folder_unix" || fail "$folder does not hold the newer files after the upgrade"
path=$(system_path)
[ "$(path_entries "$path" | grep -Fxc "$folder")" -eq 1 ] || fail "the PATH after the upgrade: $path"

# An older version over it is refused (ERROR_INSTALL_FAILURE), and changes nothing.
msiexec /i "$(winpath "$msi")" /qn
status=$?
[ "$status" -eq "$(status_of 1603)" ] || fail "the older package over the newer: exit status $status, expected 1603's $(status_of 1603)"
[ "$(uninstall_entries)" = "$entries" ] || fail "the refused downgrade changed Apps & features: $(uninstall_entries)"
same_files "$work/newer-files" "$folder_unix" || fail "the refused downgrade changed the files"

# Removal leaves no file, no PATH entry, no entry in Apps & features.
msiexec /x "$(winpath "$newer")" /qn
status=$?
[ "$status" -eq 0 ] || fail "msiexec /x /qn: exit status $status: $(cat "$work/msiexec.out")"
[ -e "$folder_unix" ] && fail "removal left $folder: $(ls -la "$folder_unix")"
path=$(system_path)
# Wine leaves the separator of the entry it took away; the entries are as before.
[ "$(path_entries "$path")" = "$(path_entries "$original_path")" ] || fail "the PATH after removal: $path"
[ -z "$(uninstall_entries)" ] || fail "removal left Apps & features: $(uninstall_entries)"
leftovers=$(find "$wine_prefix/drive_c/windows/Installer" -type f 2>/dev/null)
[ -z "$leftovers" ] || fail "removal left cached packages: $leftovers"

# Another folder, by INSTALLFOLDER. The upgrade stays there, and removal
# by product code finds it: the folder is remembered in the registry.
tools_folder="C:\\Tools\\tarnel\\"
tools_unix=$wine_prefix/drive_c/Tools/tarnel
msiexec /i "$(winpath "$msi")" /qn "INSTALLFOLDER=$tools_folder"
status=$?
[ "$status" -eq 0 ] || fail "INSTALLFOLDER=$tools_folder: exit status $status: $(cat "$work/msiexec.out")"
same_files "$files" "$tools_unix" || fail "INSTALLFOLDER: $tools_folder does not hold the files: $(ls -la "$tools_unix" 2>&1)"
[ -e "$folder_unix" ] && fail "INSTALLFOLDER: files in $folder too"
path=$(system_path)
[ "$(path_entries "$path" | grep -Fxc "$tools_folder")" -eq 1 ] || fail "INSTALLFOLDER: the PATH is $path"
msiexec /i "$(winpath "$newer")" /qn
status=$?
[ "$status" -eq 0 ] || fail "INSTALLFOLDER, then the newer package: exit status $status"
same_files "$work/newer-files" "$tools_unix" || fail "the upgrade left $tools_folder: $(ls -la "$tools_unix" 2>&1)"
[ -e "$folder_unix" ] && fail "the upgrade moved to $folder"
path=$(system_path)
[ "$(path_entries "$path" | grep -Fxc "$tools_folder")" -eq 1 ] || fail "INSTALLFOLDER, upgraded: the PATH is $path"
path_entries "$path" | grep -Fxq "$folder" && fail "INSTALLFOLDER, upgraded: the PATH holds $folder"
msiexec /x "$(property "$newer" ProductCode)" /qn
status=$?
[ "$status" -eq 0 ] || fail "msiexec /x {product code} /qn: exit status $status"
[ -e "$tools_unix" ] && fail "removal left $tools_folder"
[ "$(path_entries "$(system_path)")" = "$(path_entries "$original_path")" ] || fail "the PATH after the second removal: $(system_path)"
[ -z "$(uninstall_entries)" ] || fail "the second removal left Apps & features: $(uninstall_entries)"

sh "$wine_env" stop
trap - EXIT
[ "$failed" -eq 0 ] && rm -rf "$wine_prefix"
finish "$name.msi: tables, install, $by_name, same version twice and rebuilt, upgrade to $newer_version, refused downgrade, removal, INSTALLFOLDER kept by the upgrade"
