#!/bin/sh
# The command line's cut: "cut sent to QUEUE: WHERE" and exit 0 only for a
# delivered job; every failure exits non-zero (2 for a usage error) with
# "trimline cut: ..." and its cause on standard error, nothing on standard
# output, and leaves nothing at the cutter.
#   cut_command.sh linux TRIMLINE CUTTERSIM WORKDIR
#   cut_command.sh wine  TRIMLINE.EXE WINE_RUN WORKDIR
# Run it inside a network namespace of its own (the USB and LAN sinks scan).
# The Linux run goes on with the network cutter in a further namespace with a
# broadcast-capable link ("lan" mode, which runs only those cases).
set -u
mode="$1" program="$2" helper="$3" work="$4" wine_run="$3"
. "$(dirname "$0")/../common/program_rows.sh"
program_env
mkdir -p "$work/dev"
cuts="$XDG_DOCUMENTS_DIR"

# expect NAME STATUS STDERR STDOUT ARGS...: the exit status, and texts the two
# streams must hold ("" for none; texts separated by "|").
expect() {
  name="$1" status="$2" err="$3" out="$4"
  shift 4
  run_program "$@"
  bad=""
  [ "$got" = "$status" ] || bad="exit $got, wanted $status"
  lacking "$work/err" stderr "$err"
  lacking "$work/out" stdout "$out"
  if [ "$status" != 0 ] && [ -s "$work/out" ]; then bad="$bad; a failure printed a result"; fi
  outcome "$name"
}

# Artwork: one 2 by 1 inch outline; a file without segments; the outline
# with a last point 10 million inches away, beyond the printer's pixel range.
printf '0 0 0 0 0 0 0 0 1 0 0\r\n2 0 0 0 0 0 0 0 2 0 0\r\n2 1 0 0 0 0 0 0 3 0 0\r\n' >"$work/art.dat"
printf '\r\n' >"$work/empty.dat"
printf '0 0 0 0 0 0 0 0 1 0 0\r\n2 0 0 0 0 0 0 0 2 0 0\r\n2 1 0 0 0 0 0 0 3 0 0\r\n10000000 1 0 0 0 0 0 0 4 0 0\r\n' \
  >"$work/far.dat"

# A network cutter found by discovery on the link 10.77.0.1/24: one that takes
# the job, one that refuses a packet for good, one that never answers a packet
# of a job of 20,000 segments (which must end within a minute).
if [ "$mode" = lan ]; then
  awk 'BEGIN { for (i = 0; i < 20000; i++) { x = (i % 100) * 0.1; y = int(i / 100) * 0.05
               printf "%g %g 0 0 0 0 %g %g %d 0 0\r\n", x, y, x, y, (i % 100 == 0) ? 1 : 2 } }' \
    >"$work/big.dat"
  "$program" queue add Lan --port LAN >/dev/null
  lan() {  # name status stderr stdout art cuttersim-options...
    name="$1" status="$2" err="$3" out="$4" art="$5"
    shift 5
    "$helper" --tcp 23 --bind 0.0.0.0 --udp "$@" >/dev/null 2>&1 &
    sim=$!
    sleep 0.5
    start=$(date +%s)
    expect "$name" "$status" "$err" "$out" cut --queue Lan "$work/$art"
    took=$(( $(date +%s) - start ))
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    [ "$took" -le 60 ] || { failures=$((failures + 1)); echo "FAIL $name took $took s"; }
  }
  lan "network cutter that takes the job" 0 "" "cut sent to Lan: sent to lan10.77.0.1" art.dat
  lan "network cutter that refuses a packet" 1 \
    "trimline cut: cut failed: |refused by the cutter|(queue \"Lan\")" "" big.dat --script AAA --then N
  lan "network cutter that never answers a packet, 20,000 segments" 1 \
    "trimline cut: cut failed: |(queue \"Lan\")" "" big.dat --script A --then S
  tally
  exit 0
fi

expect "height that is no number" 2 "trimline cut: --height wants the media height in whole plotter steps" "" \
  cut --queue "No Such Queue" --height abc
for art in art empty; do
  expect "queue that does not exist, $art.dat" 1 'trimline cut: there is no printer queue named "No Such Queue"' \
    "" cut --queue "No Such Queue" "$work/$art.dat"
done

if [ "$mode" = linux ]; then
  "$helper" --pty "$work/dev/silent" --silent >/dev/null 2>&1 &
  silent=$!
  "$helper" --pty "$work/dev/vanishing" --vanish-after 2 >/dev/null 2>&1 &
  vanishing=$!
  trap 'kill $silent $vanishing 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -e "$work/dev/silent" ] && [ -e "$work/dev/vanishing" ] && break; sleep 0.1; done
  [ -e "$work/dev/silent" ] && [ -e "$work/dev/vanishing" ] || { echo "the cutter simulator did not start"; exit 1; }
  # A queue's device must be there when the queue is added: "Gone" gets one
  # that then goes.
  : >"$work/dev/gone"
  for q in "Good|FILE Output" "Gone|$work/dev/gone" "Silent|$work/dev/silent" \
    "Vanishing|$work/dev/vanishing"; do
    "$program" queue add "${q%%|*}" --port "${q#*|}" >/dev/null ||
      { echo "queue ${q%%|*} could not be added"; exit 1; }
  done
  rm "$work/dev/gone"

  expect "delivered job" 0 "" "cut sent to Good: written to $cuts/" cut --queue Good "$work/art.dat"
  [ "$(ls "$cuts" | wc -l)" = 1 ] || { failures=$((failures + 1)); echo "FAIL no cut file"; }
  rm -f "$cuts"/*
  expect "queue named in other case" 0 "" "cut sent to Good" cut --queue GOOD "$work/art.dat"
  rm -f "$cuts"/*
  expect "no artwork" 1 "trimline cut: no artwork in $work/empty.dat" "" cut --queue Good "$work/empty.dat"
  expect "error in the drawing pass" 1 "trimline cut: cut failed: Invalid floating point operation" \
    "" cut --queue Good "$work/far.dat"
  expect "plot taller than the media, answered No" 1 "Do you wish to send job to cutter anyway? No|not sent" \
    "" cut --queue Good --height 100 "$work/art.dat"
  [ -z "$(ls "$cuts")" ] || { failures=$((failures + 1)); echo "FAIL a failed cut wrote $(ls "$cuts")"; }
  expect "device that is gone" 1 "trimline cut: cut failed: |does not exist (queue \"Gone\")" "" \
    cut --queue Gone "$work/art.dat"
  expect "cutter that never answers" 1 "trimline cut: cut failed: |did not confirm it|(queue \"Silent\")" "" \
    cut --queue Silent "$work/art.dat"
  expect "cutter that vanishes while it answers" 1 \
    "trimline cut: cut failed: |did not confirm it|(queue \"Vanishing\")" "" cut --queue Vanishing "$work/art.dat"
  if unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && ip link add tl0 type veth peer name tl1 &&
      ip addr add 10.77.0.1/24 brd + dev tl0 && ip link set tl1 up && ip link set tl0 up &&
      exec sh "$0" lan "$1" "$2" "$3"' "$0" "$program" "$helper" "$work/lan" ||
      failures=$((failures + 1))
  else
    failures=$((failures + 1))
    echo "FAIL no network namespace for the network cutter's cases"
  fi
fi

tally
