#!/bin/sh
# Pictures of the windows for docs/screenshots: the main window and the
# built-in driver's properties dialog on Qt (offscreen), and the Windows
# program's main window under Wine on a virtual display (Xvfb, xwd). The
# window program searches the LAN at start, so every run here is in a network
# namespace of its own.
#   scripts/screenshots.sh [LINUX_BUILD [WINDOWS_BUILD]]   (default build/linux, build/win)
# Needs trimline-gui and app_qt_tests in the Linux build, trimline-gui.exe in
# the Windows one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--wine-inside" ]; then
  # On the virtual display, inside the namespace: the prefix's first start,
  # the sample as the node file, the program; its window once drawn.
  program="$2" sample="$3" shot="$4" grabs="$5"
  wine_run="$root/cmake/wine-run.sh"
  title="Trimline Interface for CorelDRAW"
  "$wine_run" wineboot --init >/dev/null 2>&1 || true
  temp=$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')
  utemp=$(winepath -u "$temp")
  mkdir -p "$utemp" && cp "$sample" "$utemp/CorelTemp.dat"
  "$wine_run" "$program" >/dev/null 2>&1 &
  pid=$!
  tries=0
  until xwininfo -root -tree | grep -q "\"$title\""; do
    tries=$((tries + 1))
    [ $tries -lt 240 ] || { echo "the main window never came up under Wine" >&2; kill "$pid"; exit 1; }
    sleep 0.5
  done
  # The first preview follows the first activation: the picture is taken
  # once the window has stopped changing.
  tries=0
  xwd -silent -name "$title" >"$grabs/last.xwd"
  while :; do
    sleep 1
    xwd -silent -name "$title" >"$grabs/next.xwd"
    tries=$((tries + 1))
    if [ $tries -ge 4 ] && cmp -s "$grabs/last.xwd" "$grabs/next.xwd"; then break; fi
    [ $tries -lt 120 ] || { echo "the main window never settled under Wine" >&2; kill "$pid"; exit 1; }
    mv "$grabs/next.xwd" "$grabs/last.xwd"
  done
  convert "xwd:$grabs/last.xwd" "$shot"
  kill "$pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  exit 0
fi

linux=$(cd "${1:-$root/build/linux}" && pwd)
win=$(cd "${2:-$root/build/win}" && pwd)
out="$root/docs/screenshots"
sample="$root/samples/sample.dat"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Qt main window: the program on a virtual display, once its first preview is drawn.
sh "$root/tests/e2e/gui_snapshot.sh" qt "$linux/apps/gui/trimline-gui" "$work/qt" "$sample"
cp "$work/qt/main-window.png" "$out/main-window-qt.png"

# Qt properties dialog: the layout test opens it and keeps a picture.
unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
  env TRIMLINE_LAYOUT_PICTURES="$out" QT_QPA_PLATFORM=offscreen \
  "$linux/tests/app_qt/app_qt_tests" --gtest_filter='Scales/QtLayout.PropertiesDialogTextsFit/Scale100' \
  >"$work/dialog.log" 2>&1 || { cat "$work/dialog.log"; exit 1; }

# Wine: a prefix of the run's own, made inside the namespace under the display
# (Wine's server owns the program's sockets; a Wine desktop started without a
# display keeps none).
mkdir -p "$work/wine"
WINEPREFIX="$work/wine/prefix" WINEDEBUG=-all \
  unshare -n sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$@"' \
  sh "$root/scripts/screenshots.sh" --wine-inside "$win/apps/gui/trimline-gui.exe" "$sample" "$out/main-window-wine.png" "$work/wine"

for p in main-window-qt properties-dialog-qt main-window-wine; do
  echo "$out/$p.png: $(identify -format '%wx%h' "$out/$p.png")"
done
