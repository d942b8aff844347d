#!/bin/sh
# The command line's media-height query against the cutter simulator: a height
# and exit 0 only for a valid reply; every other cutter ends within the
# --timeout given, exit 1 and its cause on standard error.
#   height_command.sh TRIMLINE CUTTERSIM WORKDIR
set -u
program="$1" sim="$2" work="$3"
rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TRIMLINE_HIVE="$work/registry.db" TMPDIR="$work"

. "$(dirname "$0")/../common/program_rows.sh"
# expect NAME STATUS TEXT SIM-OPTIONS -- ARGS...: the exit status, a text of
# standard output (status 0) or standard error (otherwise), and that the run
# ended within the time-out (plus a second for the program's own start).
expect() {
  name="$1" status="$2" text="$3"
  shift 3
  opts=""
  while [ "$1" != "--" ]; do opts="$opts $1"; shift; done
  shift
  link="$work/tty-$(echo "$name" | tr -c 'a-z0-9' '-')"
  # shellcheck disable=SC2086
  "$sim" --pty "$link" $opts >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  start=$(date +%s%N)
  timeout 60 "$program" height --port "$link" "$@" >"$work/out" 2>"$work/err"
  got=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  limit=8000
  case " $* " in *" --timeout "*) t=$(echo "$*" | sed 's/.*--timeout \([0-9]*\).*/\1/'); limit=$((t * 1000 + 1000)) ;; esac
  stream="$work/err"
  [ "$status" = 0 ] && stream="$work/out"
  bad=""
  [ "$got" = "$status" ] || bad="exit $got, wanted $status"
  grep -qF -- "$text" "$stream" || bad="$bad; lacks: $text"
  [ "$ms" -le "$limit" ] || bad="$bad; took $ms ms, more than $limit"
  outcome "$name ($ms ms)"
}

expect "height" 0 "height: 24384 steps, 24.000 in, 60.96 cm" --height 24384 --
expect "silent cutter" 1 "the cutter did not answer within" --silent -- --timeout 3
expect "flooding cutter" 1 "no media height from" --flood -- --timeout 3
expect "30000 bytes of noise before each reply" 1 "longer than 80 characters" --flood-bytes 30000 -- --timeout 3
expect "81 digits" 1 "longer than 80 characters" --digits81 -- --timeout 3
expect "reply without carriage return" 1 "did not end with a carriage return" --no-cr -- --timeout 3
expect "cutter that vanishes" 1 "the port failed" --vanish-after 2 -- --timeout 3

"$program" height --timeout 2 >/dev/null 2>"$work/err"
[ $? = 2 ] && grep -q "usage: trimline height" "$work/err" || { failures=$((failures + 1)); echo "FAIL no port is a usage error"; }
"$program" height --port /dev/null --timeout abc >/dev/null 2>"$work/err"
[ $? = 2 ] && grep -q "timeout wants seconds" "$work/err" || { failures=$((failures + 1)); echo "FAIL a bad time-out is a usage error"; }

tally
echo "all passed"
