#!/bin/sh
# Runs the Windows serial tests under Wine against the cutter simulator: each
# behaviour on its own pseudo-terminal, linked as a COM port of the prefix.
# The main window's height query runs too, against one more simulated cutter
# on a COM port and one on loopback port 23 (the port the network link always
# uses; no other test of this build listens there): first on the headless
# window layer, then on the Win32 one under a virtual display.
# usage: wine-serial-test.sh TESTS.exe CUTTERSIM WINEPREFIX
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
RUN="$HERE/../../cmake/wine-run.sh"
OUT=$(mktemp -d)
PIDS=""
start() {
  com=$1
  shift
  "$SIM" --pty "$PREFIX/dosdevices/$com" "$@" >"$OUT/$com.out" 2>&1 &
  PIDS="$PIDS $!"
}
# Waits for N simulators to print their "ready" line; rc 1 with their output if they do not.
ready() {
  for i in $(seq 300); do
    n=$(cat "$OUT"/*.out 2>/dev/null | grep -c '^ready')
    [ "$n" -eq "$1" ] && return 0
    sleep 0.1
  done
  echo "not every simulated cutter came up:"
  for f in "$OUT"/*.out; do echo "$f: $(cat "$f")"; done
  return 1
}
finish() {
  for p in $PIDS; do kill "$p" 2>/dev/null; done
  for p in $PIDS; do wait "$p" 2>/dev/null; done
  rm -rf "$OUT"
  exit $1
}

if [ "$1" = "--windows" ]; then
  # Under the virtual display, with a prefix of its own: a Wine desktop started
  # without a display stays without one, so this prefix's server, its first
  # start included, only ever runs here.
  TESTS=$2 SIM=$3 PREFIX=$4
  export WINEPREFIX="$PREFIX" WINEDEBUG=-all
  if [ ! -d "$PREFIX/dosdevices" ]; then
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  fi
  start com9 --height 24384
  if ready 1; then
    # The impatient user has its own headless window layer: it ran already.
    TRIMLINE_WINE_CUTTERS="serial=COM9,lan=127.0.0.1" TRIMLINE_WINE_WINDOWS=win32 \
      "$RUN" "$TESTS" --gtest_filter='MainWindowWine*:-MainWindowWine.ImpatientUser*'
    rc=$?
  else
    rc=1
  fi
  # The server and its desktop end before the display does.
  /usr/lib/wine/wineserver -w
  finish $rc
fi

TESTS=$1
SIM=$2
PREFIX=$3
export WINEPREFIX="$PREFIX" WINEDEBUG=-all
if [ ! -d "$PREFIX/dosdevices" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
start com5
start com6 --silent
start com7 --digits81
start com8 --byte-delay 150
start com9 --height 24384
start com10 --flood
start com11 --xoff
start com12 --vanish-after 3
"$SIM" --tcp 23 --bind 127.0.0.1 --height 1200 >"$OUT/tcp.out" 2>&1 &
PIDS="$PIDS $!"
if ready 9; then
  # Ports above COM9 are opened by their device path, as Windows wants.
  TRIMLINE_WINE_PORTS="plain=COM5,silent=COM6,digits81=COM7,slow=COM8,flood=\\\\.\\COM10,xoff=\\\\.\\COM11,vanish=\\\\.\\COM12" \
  TRIMLINE_WINE_CUTTERS="serial=COM9,lan=127.0.0.1" \
    "$RUN" "$TESTS" --gtest_filter='SerialWine*:MainWindowWine*'
  rc=$?
  # Display numbers from 150: the other virtual displays of the suite start at 99.
  xvfb-run -a -n 150 -s "-screen 0 1280x1024x24" sh "$0" --windows "$TESTS" "$SIM" "$PREFIX-windows"
  [ $? -eq 0 ] || rc=1
else
  rc=1
fi
finish $rc
