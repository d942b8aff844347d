#!/bin/sh
# The installer under Wine, in a fresh prefix of its own: a silent install puts
# the built programs and pictures in Program Files\Trimline with a Start-menu
# shortcut and an uninstall entry; the window program, started from that
# shortcut, shows its window and writes its log, and saves its settings when
# closed; the silent uninstall then removes all it installed and nothing of
# the user's (settings, log). A second install goes into a folder that already
# holds a file of the user's: while the program runs the uninstaller refuses
# and removes nothing; afterwards it leaves the user's file and folder.
#   installer_test.sh SETUP GUI_EXE CLI_EXE PICTURE_DIR WORKDIR WINE_RUN
# The window program searches the LAN at start, and Wine's server makes its
# sockets: everything, the prefix's first start included, runs in a network of
# its own, under one virtual display (a Wine desktop started without a display
# would keep none). That network has one LAN of its own (a veth pair), so
# the search has somewhere to go and writes its log.
set -u
if [ "${1:-}" != --inside ]; then
  work="$5"
  rm -rf "$work" && mkdir -p "$work" || exit 1
  exec unshare -n sh -c 'ip link set lo up &&
    ip link add tl0 type veth peer name tl1 && ip addr add 10.77.0.1/24 brd + dev tl0 &&
    ip link set tl0 up && ip link set tl1 up &&
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$@"' sh "$0" --inside "$@"
fi
shift
setup="$1" gui_exe="$2" cli_exe="$3" picture_dir="$4" work="$5" wine_run="$6"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No menu entries in the user's real desktop; no .NET or HTML engine needed.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
wine() { "$wine_run" "$@"; }
trap '/usr/lib/wine/wineserver -k 2>/dev/null' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
# Waits up to $1 seconds for the command after it to succeed.
within() {
  n=$(($1 * 2)); shift
  while [ "$n" -gt 0 ]; do "$@" && return 0; sleep 0.5; n=$((n - 1)); done
  return 1
}
unix_of() { wine winepath -u "$1" | tr -d '\r'; }
expand() { wine cmd /c echo "$1" | tr -d '\r'; }
# The value of one registry value as reg prints it (type dropped), or failure.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v n="$2" '$1 == n { sub("^[ \t]*" n "[ \t]+REG_[A-Z_]+[ \t]+", ""); print; found=1 } END { exit !found }'
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# Runs the entry's QuietUninstallString as Windows would and waits until the
# uninstaller, which reruns itself from a temporary copy, has finished.
uninstall_quietly() {
  line=$(reg_value "$uninstall_key" QuietUninstallString) || { fail "no QuietUninstallString"; return 1; }
  exe=$(printf '%s' "$line" | sed -n 's/^"\([^"]*\)".*/\1/p')
  args=$(printf '%s' "$line" | sed 's/^"[^"]*"[ ]*//')
  [ -n "$exe" ] || { fail "QuietUninstallString is not a quoted program: $line"; return 1; }
  # shellcheck disable=SC2086
  wine "$exe" $args || fail "the uninstaller exited with $?"
  timeout 120 /usr/lib/wine/wineserver -w || fail "the uninstaller did not end within two minutes"
}

wine wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trimline'
settings_key='HKCU\Software\Brask Veltrona Systems\Brask Print Corel'
program_dir="$WINEPREFIX/drive_c/Program Files/Trimline"
win_dir='C:\Program Files\Trimline'
menu_dir=$(unix_of "$(expand '%ProgramData%')\\Microsoft\\Windows\\Start Menu\\Programs")
shortcut="$menu_dir/Trimline.lnk"
log=$(unix_of "$(expand '%APPDATA%')\\trimline-gui\\trimline-gui.log")

# --- Silent install ---------------------------------------------------------
wine "$setup" /S || die "trimline-setup.exe /S exited with $?"
[ -d "$program_dir" ] || die "nothing in $win_dir (64-bit Program Files)"
expected="$work/expected-files.txt"
printf '%s\n' trimline-gui.exe trimline.exe uninstall.exe >"$expected"
cmp -s "$gui_exe" "$program_dir/trimline-gui.exe" || fail "trimline-gui.exe is not the built window program"
cmp -s "$cli_exe" "$program_dir/trimline.exe" || fail "trimline.exe is not the built command-line tool"
for p in "$picture_dir"/*.bmp; do
  name=$(basename "$p")
  echo "$name" >>"$expected"
  cmp -s "$p" "$program_dir/$name" || fail "picture '$name' missing or different beside the program"
done
[ -f "$program_dir/uninstall.exe" ] || fail "no uninstall.exe"
unexpected=$(ls -A "$program_dir" | grep -vxF -f "$expected" | tr '\n' ' ')
[ -z "$unexpected" ] || fail "files installed that the build does not make: $unexpected"

[ -f "$shortcut" ] || fail "no Start-menu shortcut Trimline.lnk"

[ "$(reg_value "$uninstall_key" DisplayName)" = Trimline ] || fail "uninstall entry: DisplayName is not Trimline"
[ -n "$(reg_value "$uninstall_key" DisplayVersion)" ] || fail "uninstall entry: no DisplayVersion"
[ "$(reg_value "$uninstall_key" Publisher)" = "Brask Veltrona Systems" ] || fail "uninstall entry: wrong Publisher"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$win_dir" ] || fail "uninstall entry: wrong InstallLocation"
[ "$(reg_value "$uninstall_key" UninstallString)" = "\"$win_dir\\uninstall.exe\"" ] || fail "uninstall entry: wrong UninstallString"
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$win_dir\\uninstall.exe\" /S" ] ||
  fail "uninstall entry: wrong QuietUninstallString"
for v in NoModify NoRepair; do
  [ "$(reg_value "$uninstall_key" $v)" = 0x1 ] || fail "uninstall entry: $v is not 1"
done
! key_exists 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Trimline' ||
  fail "uninstall entry in the 32-bit view"

# The command-line tool runs from its new place with no DLL beside it.
wine "$win_dir\\trimline.exe" --help 2>&1 | grep -q "usage: trimline" ||
  fail "the installed trimline.exe does not run"

window_up() { window=$(xdotool search --onlyvisible --name '^Trimline' 2>/dev/null | head -n 1); [ -n "$window" ]; }
window_gone() { ! window_up; }
# As a user closes it (WM_CLOSE), so that it saves its settings.
close_window_program() {
  wine taskkill /im trimline-gui.exe >/dev/null 2>&1
  within 30 window_gone || fail "the window program did not close"
  timeout 60 /usr/lib/wine/wineserver -w || fail "the window program did not end"
}

# --- The window program, from the shortcut ----------------------------------
# start.exe waits on an error box when it cannot open the link.
if ! { [ -f "$shortcut" ] && timeout 60 "$wine_run" start /unix "$shortcut"; }; then
  fail "the shortcut did not start"
elif within 60 window_up; then
  pid=$(xdotool getwindowpid "$window" 2>/dev/null)
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qiF "$win_dir\\trimline-gui.exe" ||
    fail "the window is not the installed program's: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  searched() { grep -q "File Opened" "$log" 2>/dev/null && grep -q "10\.77\.0\.255" "$log"; }
  within 30 searched || fail "no log of the LAN search at $log"
  close_window_program
  key_exists "$settings_key" || fail "no settings saved under $settings_key"
else
  fail "no window titled Trimline... appeared within a minute"
  xwininfo -root -tree | grep -v '(has no name)' | head -n 30
fi

# --- Silent uninstall -------------------------------------------------------
# What the program left of the user's (checked above) must outlive it.
had_settings=no had_log=no
key_exists "$settings_key" && had_settings=yes
[ -f "$log" ] && had_log=yes
uninstall_quietly
[ ! -e "$program_dir" ] || fail "left in $win_dir: $(ls -A "$program_dir" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
! key_exists "$uninstall_key" || fail "the uninstall entry is still there"
[ $had_settings = no ] || key_exists "$settings_key" || fail "the user's settings went with the program"
[ $had_log = no ] || [ -f "$log" ] || fail "the user's log went with the program"

# --- Into a folder of the user's ------------------------------------------
user_dir="$WINEPREFIX/drive_c/Cutting"
mkdir -p "$user_dir" && echo "own notes" >"$user_dir/notes.txt"
wine "$setup" /S '/D=C:\Cutting' || die "trimline-setup.exe /S /D=C:\\Cutting exited with $?"
[ -f "$user_dir/trimline-gui.exe" ] || fail "/D=C:\\Cutting: the program is not there"
[ "$(reg_value "$uninstall_key" InstallLocation)" = 'C:\Cutting' ] || fail "/D=C:\\Cutting: wrong InstallLocation"
# While the program runs, its file cannot go: the uninstaller must fail and
# remove nothing. Run in place (_?=), so that its exit code is its own.
installed=$(ls -A "$user_dir")
wine 'C:\Cutting\trimline-gui.exe' &
if within 60 window_up; then
  wine 'C:\Cutting\uninstall.exe' /S '_?=C:\Cutting' &&
    fail "the uninstaller reported success while the program ran"
  [ "$(ls -A "$user_dir")" = "$installed" ] ||
    fail "uninstalling while the program runs removed files; left: $(ls -A "$user_dir" | tr '\n' ' ')"
  key_exists "$uninstall_key" || fail "uninstalling while the program runs removed the entry"
  [ -f "$shortcut" ] || fail "uninstalling while the program runs removed the shortcut"
  close_window_program
else
  fail "C:\\Cutting\\trimline-gui.exe showed no window within a minute"
fi
uninstall_quietly
[ "$(ls -A "$user_dir" 2>/dev/null)" = notes.txt ] ||
  fail "C:\\Cutting after uninstall holds: $(ls -A "$user_dir" 2>/dev/null | tr '\n' ' ') (only notes.txt expected)"

[ "$failures" -eq 0 ] && echo "installer: install, start, uninstall as expected"
exit $((failures > 0))
