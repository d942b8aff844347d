#!/bin/sh
# On a virtual display that is already up: starts a window program, waits for
# its main window, and keeps a picture of it once it has stopped changing (the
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
tries=0
xwd -silent -name "$title" >"$grabs/last.xwd" 2>/dev/null
while :; do
  sleep 1
  xwd -silent -name "$title" >"$grabs/next.xwd" 2>/dev/null
  tries=$((tries + 1))
  if [ $tries -ge 4 ] && [ -s "$grabs/next.xwd" ] && cmp -s "$grabs/last.xwd" "$grabs/next.xwd"; then break; fi
  [ $tries -lt 120 ] || { echo "the window \"$title\" never settled" >&2; finish 1; }
  mv "$grabs/next.xwd" "$grabs/last.xwd"
done
convert "xwd:$grabs/last.xwd" "$shot" || finish 1
finish 0
