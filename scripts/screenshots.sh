#!/bin/sh
# Pictures of the windows for docs/screenshots: the main window with the
# sample, on a first start (no node file), with a queue added and with an
# imported SVG drawing, the built-in
# driver's properties dialog and the add-queue dialog on Qt, and the Windows
# program's main window (sample, first start) under Wine on a virtual display
# (Xvfb, xwd). The
# window program searches the LAN at start, so every run here is in a network
# namespace of its own.
#   scripts/screenshots.sh [LINUX_BUILD [WINDOWS_BUILD]]   (default build/linux, build/win)
# Needs trimline, trimline-gui and app_qt_tests in the Linux build,
# trimline-gui.exe in the Windows one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--wine-inside" ]; then
  # On the virtual display, inside the namespace: the prefix's first start,
  # the sample as the node file, the program; its window once drawn.
  # SAMPLE "-": no node file, as on a first start.
  # QUEUE_TOOL, when given, first adds a cutter queue to the prefix's spooler.
  program="$2" sample="$3" shot="$4" grabs="$5" queue_tool="${6:-}"
  wine_run="$root/cmake/wine-run.sh"
  title="Trimline Interface for CorelDRAW"
  "$wine_run" wineboot --init >/dev/null 2>&1 || true
  temp=$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')
  utemp=$(winepath -u "$temp")
  mkdir -p "$utemp"
  if [ "$sample" = "-" ]; then rm -f "$utemp/CorelTemp.dat"; else cp "$sample" "$utemp/CorelTemp.dat"; fi
  if [ -n "$queue_tool" ]; then
    "$wine_run" "$queue_tool" "Trimline Cutter" "FILE Output" || { echo "no cutter queue could be added under Wine" >&2; exit 1; }
  fi
  "$wine_run" "$program" >/dev/null 2>&1 &
  pid=$!
  tries=0
  until xwininfo -root -tree | grep -q "\"$title\""; do
    tries=$((tries + 1))
    [ $tries -lt 240 ] || { echo "the main window never came up under Wine" >&2; kill "$pid"; exit 1; }
    sleep 0.5
  done
  # The first preview follows the first activation: the picture is taken
  # once the window has stopped changing for three seconds (the material-flow
  # picture shown after a preview stays two).
  tries=0 same=0
  xwd -silent -name "$title" >"$grabs/last.xwd"
  while :; do
    sleep 1
    xwd -silent -name "$title" >"$grabs/next.xwd"
    tries=$((tries + 1))
    if cmp -s "$grabs/last.xwd" "$grabs/next.xwd"; then same=$((same + 1)); else same=0; fi
    if [ $tries -ge 4 ] && [ $same -ge 3 ]; then break; fi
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

# Qt, a user's run in a home and temporary folder of its own: NAME, the node
# file ("-": none) and a queue to add first with the command line ("-": none).
qt_run() {
  name="$1" nodes="$2" queue="$3"
  dir="$work/$name"
  mkdir -p "$dir/home" "$dir/tmp"
  chmod 700 "$dir/tmp"
  [ "$nodes" = "-" ] || cp "$nodes" "$dir/tmp/CorelTemp.dat"
  set -- env -i PATH=/usr/bin:/bin HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_DOCUMENTS_DIR="$dir/home/Documents" TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/tmp"
  if [ "$queue" != "-" ]; then
    "$@" "$linux/apps/trimline/trimline" queue add "$queue" --port "FILE Output" >/dev/null
  fi
  unshare -n "$@" QT_QPA_PLATFORM=xcb \
    sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$@"' \
    sh timeout 300 sh "$root/tests/e2e/grab_window.sh" "Trimline Interface for CorelDRAW" \
    "$dir/shot.png" "$linux/apps/gui/trimline-gui" || true
  [ -s "$dir/shot.png" ] || { echo "no picture of the Qt window for $name" >&2; exit 1; }
  cp "$dir/shot.png" "$out/$name.png"
}
# A first start: no node file, only the queue a fresh machine offers.
qt_run main-window-first-start-qt - -
# A queue added: the one cutter queue is selected at start.
qt_run main-window-queue-added-qt "$sample" "Sign shop"
# Artwork from an SVG drawing, imported as "Open…" does.
"$linux/apps/trimline/trimline" import "$root/tests/import/fixtures/letter.svg" -o "$work/letter.dat" >/dev/null
qt_run main-window-svg-qt "$work/letter.dat" "Sign shop"

# Qt dialogs: the layout tests open them and keep pictures.
unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
  env TRIMLINE_LAYOUT_PICTURES="$out" QT_QPA_PLATFORM=offscreen \
  "$linux/tests/app_qt/app_qt_tests" \
  --gtest_filter='Scales/QtLayout.PropertiesDialogTextsFit/Scale100:Scales/QtLayout.AddQueueDialog*/Scale100' \
  >"$work/dialog.log" 2>&1 || { cat "$work/dialog.log"; exit 1; }

# Wine: a prefix of the run's own, made inside the namespace under the display
# (Wine's server owns the program's sockets; a Wine desktop started without a
# display keeps none). With the sample, then with no node file.
wine_run() {
  mkdir -p "$work/$1"
  WINEPREFIX="$work/$1/prefix" WINEDEBUG=-all \
    unshare -n sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$@"' \
    sh "$root/scripts/screenshots.sh" --wine-inside "$win/apps/gui/trimline-gui.exe" "$2" "$out/$1.png" "$work/$1" ${3:-}
}
wine_run main-window-wine "$sample"
wine_run main-window-first-start-wine -
# Windows keeps its queues in the system's printers: one set up as an
# administrator would, on the cutter's driver.
wine_run main-window-queue-added-wine "$sample" "$win/tests/win32/add_cutter_queue.exe"

for p in main-window-qt main-window-first-start-qt main-window-queue-added-qt main-window-svg-qt properties-dialog-qt \
         add-queue-dialog-qt main-window-wine main-window-first-start-wine main-window-queue-added-wine; do
  echo "$out/$p.png: $(identify -format '%wx%h' "$out/$p.png")"
done
