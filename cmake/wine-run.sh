#!/bin/sh
# Runs a Windows program under Wine with a prefix inside the build folder.
# WINEPREFIX may be set by the caller; otherwise it is found from the build tree.
if [ -z "$WINEPREFIX" ]; then
  d=$(pwd)
  while [ "$d" != "/" ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ -f "$d/CMakeCache.txt" ] || d=$(pwd)
  WINEPREFIX="$d/wineprefix"
fi
export WINEPREFIX
export WINEDEBUG=-all
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
exec "$WINE" "$@"
