#!/bin/sh
# On a virtual display that is already up: starts a window program, waits for
# its main window, and keeps pictures of it until it has stopped changing (the
# first preview follows the first activation). The program is then ended.
# It reads no switch for this: what a user runs is what is pictured.
#   grab_window.sh TITLE SHOT PROGRAM [ARG...]
title="$1" shot="$2"
shift 2
grabs=$(mktemp -d)
"$@" >"$grabs/program.log" 2>&1 &
pid=$!
finish() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$grabs"
  exit "$1"
}
tries=0
until xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; do
  tries=$((tries + 1))
  if [ $tries -ge 240 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "no window \"$title\" came up; the program said:" >&2
    tail -n 20 "$grabs/program.log" >&2
    finish 1
  fi
  sleep 0.5
done
# Every picture that differs from the one before is kept in SHOT's folder as
# frame-N.png (what shows only for a moment, such as the flow picture after a
# preview); SHOT is the last, once nothing changed for four seconds.
frames=$(dirname "$shot")
n=0 same=0 tries=0
: >"$grabs/last.xwd"
while [ $same -lt 14 ]; do
  tries=$((tries + 1))
  [ $tries -lt 400 ] || { echo "the window \"$title\" never settled" >&2; finish 1; }
  sleep 0.3
  xwd -silent -name "$title" >"$grabs/next.xwd" 2>/dev/null || continue
  [ -s "$grabs/next.xwd" ] || continue
  if cmp -s "$grabs/last.xwd" "$grabs/next.xwd"; then
    same=$((same + 1))
  else
    same=0 n=$((n + 1))
    mv "$grabs/next.xwd" "$grabs/last.xwd"
    convert "xwd:$grabs/last.xwd" "$frames/frame-$n.png" || finish 1
  fi
done
convert "xwd:$grabs/last.xwd" "$shot" || finish 1
finish 0
