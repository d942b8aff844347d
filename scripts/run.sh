#!/usr/bin/env bash
# Installs what is missing, builds the Linux programs (no tests) and runs the main job on the
# sample artwork: the window program when a display is present, otherwise the command-line main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh run
gui=build/run/apps/gui/trimline-gui
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$gui" ]; then
  # The window program reads the artwork from the node file in the temporary folder.
  cp samples/sample.dat "${TMPDIR:-/tmp}/CorelTemp.dat"
  echo "Starting the window program on samples/sample.dat; it searches the LAN at start, so it"
  echo "runs in a network namespace of its own (see the README, \"Cutting from Linux\")."
  if [ "$(id -u)" -eq 0 ]; then exec unshare -n "$gui"; else exec unshare -r -n "$gui"; fi
fi
echo "No display: running the command-line main job on samples/sample.dat instead."
exec build/run/apps/trimline/trimline demo samples/sample.dat
