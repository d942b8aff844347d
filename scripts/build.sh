#!/usr/bin/env bash
# Configures and builds one of the two builds: linux (native) or win (mingw-w64, for Wine);
# "run" builds only the Linux programs the main job runs, without tests, in build/run.
set -euo pipefail
cd "$(dirname "$0")/.."
which="${1:-linux}"
jobs="${JOBS:-$(nproc)}"
case "$which" in
  linux)
    cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build/linux -j"$jobs" ;;
  run)
    cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIMLINE_TESTS=OFF \
      -DTRIMLINE_BENCH=OFF >/dev/null
    cmake --build build/run -j"$jobs" --target trimline trimline-gui ;;
  win)
    cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake -DTRIMLINE_BENCH=OFF >/dev/null
    cmake --build build/win -j"$jobs"
    # A Wine prefix of the build's own, made once before the tests start Wine in parallel.
    if [ ! -f build/win/wineprefix/system.reg ]; then
      WINEPREFIX="$PWD/build/win/wineprefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
      WINEPREFIX="$PWD/build/win/wineprefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
    fi ;;
  *) echo "usage: $0 linux|win|run" >&2; exit 2 ;;
esac
