#!/bin/sh
# Runs the window program on the sample artwork inside a network namespace of
# its own (the program searches the LAN at start) on a virtual display, takes a
# picture of its main window once the first preview is drawn, and checks what
# the picture shows:
# the window's size, the edge marks, the material-flow picture and the
# artwork drawn in the preview beside it.
#   gui_snapshot.sh qt   PROGRAM WORKDIR SAMPLE
#   gui_snapshot.sh wine PROGRAM WORKDIR SAMPLE WINE_RUN
set -eu
mode="$1" program="$2" work="$3" sample="$4"
rm -rf "$work"
mkdir -p "$work/home" "$work/tmp"
chmod 700 "$work/tmp"
shot="$work/main-window.png"
title="Trimline Interface for CorelDRAW"
grab="$(cd "$(dirname "$0")" && pwd)/grab_window.sh"

case "$mode" in
  qt)
    cp "$sample" "$work/tmp/CorelTemp.dat"
    # A screen larger than the window, so that it is not fitted smaller.
    unshare -n env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
      TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" QT_QPA_PLATFORM=xcb \
      sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$@"' \
      sh timeout 300 sh "$grab" "$title" "$shot" "$program" || true
    want_w=944 want_h=480 ;;
  wine)
    wine_run="$5"
    # A prefix of its own, made inside the namespace: Wine's server makes the
    # program's sockets, so it must not be one started outside.
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all
    # Everything, Wine's first start included, runs against the one virtual
    # display: a Wine desktop started without a display stays without one,
    # and the program's windows would then never reach the screen.
    unshare -n sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$@"' \
      sh "$(dirname "$0")/wine_gui_run.sh" "$wine_run" "$program" "$sample" "$shot" "$title"
    want_w="" want_h="" ;;
  *) echo "usage: $0 qt|wine ..." >&2; exit 2 ;;
esac

[ -s "$shot" ] || { echo "no picture of the main window was taken"; exit 1; }
w=$(identify -format %w "$shot") h=$(identify -format %h "$shot")
echo "main window picture: ${w}x${h}"
if [ -n "$want_w" ]; then
  [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ] || { echo "expected ${want_w}x${want_h}"; exit 1; }
else
  # Client area of a 944 x 480 frame: a few pixels of border, a caption.
  [ "$w" -gt 900 ] && [ "$w" -le 944 ] && [ "$h" -gt 420 ] && [ "$h" -le 480 ] || { echo "unexpected size"; exit 1; }
fi
# Share of pixels of one colour inside a region (WxH+X+Y) of a picture.
share() { convert "$3" -crop "$1" +repage -fuzz 12% -fill white +opaque "$2" -fill black -opaque "$2" \
          -negate -format "%[fx:mean]" info:; }
fail=0
top_edge=$(share "900x10+20+62" "#d8d8d8" "$shot")
# The flow picture shows for a moment after the preview: the most any picture taken had.
flow_arrow=0
for f in "$work"/frame-*.png; do
  [ -f "$f" ] || continue
  a=$(share "287x287+24+84" "#2060c0" "$f")
  awk "BEGIN{exit !($a > $flow_arrow)}" && flow_arrow=$a
done
# The artwork, once the flow picture is gone: anything in the preview that is not white.
artwork=$(convert "$shot" -crop "300x300+0+80" +repage -fuzz 10% -fill white -opaque white \
          -colorspace gray -threshold 90% -negate -format "%[fx:mean]" info:)
echo "edge marks $top_edge, flow arrow $flow_arrow, artwork $artwork"
awk "BEGIN{exit !($top_edge > 0.5)}" || { echo "no edge marks above the preview"; fail=1; }
awk "BEGIN{exit !($flow_arrow > 0.02)}" || { echo "no material-flow picture"; fail=1; }
awk "BEGIN{exit !($artwork > 0.001)}" || { echo "no artwork in the preview"; fail=1; }
exit $fail
