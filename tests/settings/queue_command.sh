#!/bin/sh
# trimline queue as a program: exit 0 only when the queue store holds what was
# asked for, 2 for a usage error, 1 with the cause on standard error for every
# failure, a read-only store included (met as an unprivileged user, since root
# ignores file modes).
#   queue_command.sh TRIMLINE WORKDIR
set -u
program="$1" work="$2"
rm -rf "$work"
mkdir -p "$work/home" "$work/dev" "$work/xdg/trimline"
work=$(cd "$work" && pwd)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TRIMLINE_HIVE="$work/registry.db" TMPDIR="$work"
export XDG_CONFIG_DIRS="$work/xdg"

failures=0
fail() {
  failures=$((failures + 1))
  echo "FAIL $*"
  sed 's/^/  out: /' "$work/out"
  sed 's/^/  err: /' "$work/err"
}
# expect NAME STATUS STDERR STDOUT ARGS...: the exit status and texts the two
# streams must hold ("" for none).
expect() {
  name="$1" status="$2" err="$3" out="$4"
  shift 4
  timeout 60 ${as:-} "$program" queue "$@" >"$work/out" 2>"$work/err"
  got=$?
  bad=""
  [ "$got" = "$status" ] || bad="exit $got, wanted $status"
  [ -z "$err" ] || grep -qF -- "$err" "$work/err" || bad="$bad; stderr lacks: $err"
  [ -z "$out" ] || grep -qF -- "$out" "$work/out" || bad="$bad; stdout lacks: $out"
  if [ -n "$bad" ]; then fail "$name: $bad"; else echo "ok   $name"; fi
}
# listed NAME LINE: "queue list" shows that line (a queue and its port, after
# the mark of the queue in use); marked NAME LINE: with that mark.
listed() {
  ${as:-} "$program" queue list >"$work/out" 2>"$work/err"
  cut -c3- "$work/out" | grep -qxF -- "$2" || fail "$1: the list lacks \"$2\""
}
marked() {
  ${as:-} "$program" queue list >"$work/out" 2>"$work/err"
  grep -qxF -- "* $2" "$work/out" || fail "$1: the list does not mark \"$2\""
}
unlisted() {
  ${as:-} "$program" queue list >"$work/out" 2>"$work/err"
  ! grep -qF -- "$2" "$work/out" || fail "$1: the list shows $2"
}

expect "nothing defined" 0 "" '(no queue defined: the default queue prints to "FILE Output")' list
marked "nothing defined" 'Trimline Cutter	FILE Output'

# Device paths: one that may appear later is a warning, one that never can is refused.
expect "device absent for now" 0 "warning: \"$work/dev/cutter\" does not exist now" \
  "queue \"Shop\" prints to $work/dev/cutter" add Shop --port "$work/dev/cutter"
expect "USB device not plugged in" 0 'warning: "/dev/trimline-absent" does not exist now' "" \
  add Plug --port /dev/trimline-absent
expect "folder that does not exist" 1 "its folder $work/nowhere does not exist" "" \
  add Typo --port "$work/nowhere/cutter"
expect "a folder" 1 "\"$work/dev\" is a folder, not a device" "" add Dir --port "$work/dev"
unlisted "refused ports" Typo
unlisted "refused ports" Dir

# A name already defined (in any case) is kept unless --replace.
expect "duplicate" 1 'A queue "Shop" is already defined (printing to '"$work/dev/cutter"'); give --replace' "" \
  add SHOP --port LAN
listed "duplicate" "Shop	$work/dev/cutter"
expect "replace" 0 "" 'queue "SHOP" prints to LAN' add SHOP --port LAN --replace
listed "replace" "SHOP	LAN"

# The list marks the queue the program uses: the first, while none was chosen.
marked "queue in use" "Plug	/dev/trimline-absent"
expect "queue in use" 0 "" "* the queue the program uses (the first; none chosen yet)" list

for args in "add Q" "add --port LAN" "add Q --port LAN --force" "add a,b --port LAN" "add Q --port LPT1" \
  "frobnicate" "remove"; do
  # shellcheck disable=SC2086
  expect "usage error: $args" 2 "" "" $args
done
expect "remove what is not there" 1 'no queue "Nothing"' "" remove Nothing

# The machine-wide file an administrator provides: listed, never changed.
XDG_CONFIG_DIRS="$work/none" TRIMLINE_HIVE="$work/xdg/trimline/registry.db" "$program" queue add "Front Desk" --port COM4 >/dev/null 2>&1
rm -f "$work/xdg/trimline/registry.db"*
provided=$(cksum <"$work/xdg/trimline/queues.db")
listed "machine-wide queue" "Front Desk	COM4"
expect "machine-wide queue removed" 1 "only its administrator can change" "" remove "front desk"
[ "$(cksum <"$work/xdg/trimline/queues.db")" = "$provided" ] || fail "the machine-wide file was changed"
rm -rf "$work/xdg/trimline"

# A store that cannot be written: every change fails with the file and the
# cause; what it holds is still listed; nothing is changed or left beside it.
as=""
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "setpriv is needed to run as an unprivileged user"; exit 1; }
  as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
for state in "read-only file" "read-only folder"; do
  store="$work/ro"
  rm -rf "$store"
  mkdir -p "$store/home"
  [ -z "$as" ] || chown -R nobody:nogroup "$store"
  export HOME="$store/home" XDG_CONFIG_HOME="$store/home/.config" TRIMLINE_HIVE="$store/registry.db"
  $as "$program" queue add Kept --port LAN >/dev/null 2>&1
  marked "$state, before" "Kept	LAN"
  if [ "$state" = "read-only file" ]; then
    chmod 0444 "$store/queues.db"
    cause="the file is read-only (Permission denied)"
  else
    chmod 0555 "$store"
    cause="its folder $store is read-only (Permission denied)"
  fi
  before=$(ls -A "$store"; cksum <"$store/queues.db")
  expect "$state: add" 1 "Cannot save queue \"New\": the cutter queue file $store/queues.db cannot be written: $cause" \
    "" add New --port USB
  expect "$state: remove" 1 "Cannot remove queue \"Kept\": the cutter queue file $store/queues.db cannot be written: $cause" \
    "" remove Kept
  marked "$state, after" "Kept	LAN"
  after=$(ls -A "$store"; cksum <"$store/queues.db")
  [ "$before" = "$after" ] || fail "$state: the store changed: $(echo "$before" | tr '\n' ' ') -> $(echo "$after" | tr '\n' ' ')"
  chmod 0755 "$store"
done
as=""

[ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
