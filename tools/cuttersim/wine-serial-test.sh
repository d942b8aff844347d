#!/bin/sh
# Runs the Windows serial tests under Wine against the cutter simulator: each
# behaviour on its own pseudo-terminal, linked as a COM port of the prefix.
# The main window's height query runs too, against one more simulated cutter
# on a COM port and one on loopback port 23 (the port the network link always
# uses; no other test of this build listens there).
# usage: wine-serial-test.sh TESTS.exe CUTTERSIM WINEPREFIX
set -u
TESTS=$1
SIM=$2
PREFIX=$3
HERE=$(cd "$(dirname "$0")" && pwd)
RUN="$HERE/../../cmake/wine-run.sh"
export WINEPREFIX="$PREFIX" WINEDEBUG=-all
if [ ! -d "$PREFIX/dosdevices" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
OUT=$(mktemp -d)
PIDS=""
start() {
  com=$1
  shift
  "$SIM" --pty "$PREFIX/dosdevices/$com" "$@" >"$OUT/$com.out" 2>&1 &
  PIDS="$PIDS $!"
}
start com5
start com6 --silent
start com7 --digits81
start com8 --byte-delay 150
start com9 --height 24384
"$SIM" --tcp 23 --bind 127.0.0.1 --height 1200 >"$OUT/tcp.out" 2>&1 &
PIDS="$PIDS $!"
for i in $(seq 300); do
  n=$(cat "$OUT"/*.out 2>/dev/null | grep -c '^ready')
  [ "$n" -eq 6 ] && break
  sleep 0.1
done
if [ "$n" -ne 6 ]; then
  echo "not every simulated cutter came up:"
  for f in "$OUT"/*.out; do echo "$f: $(cat "$f")"; done
  rc=1
else
  TRIMLINE_WINE_PORTS="plain=COM5,silent=COM6,digits81=COM7,slow=COM8" \
  TRIMLINE_WINE_CUTTERS="serial=COM9,lan=127.0.0.1" \
    "$RUN" "$TESTS" --gtest_filter='SerialWine*:MainWindowWine*'
  rc=$?
fi
for p in $PIDS; do kill "$p" 2>/dev/null; done
for p in $PIDS; do wait "$p" 2>/dev/null; done
rm -rf "$OUT"
exit $rc
