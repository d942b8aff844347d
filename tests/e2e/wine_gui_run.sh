#!/bin/sh
# The Windows program's run for its picture, under a virtual display that is
# already up: the prefix's first start, the sample as the node file, then the
# program itself.
#   wine_gui_run.sh WINE_RUN PROGRAM SAMPLE SNAPSHOT TITLE
wine_run="$1" program="$2" sample="$3" shot="$4" title="$5"
"$wine_run" wineboot --init >/dev/null 2>&1 || true
temp=$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')
utemp=$(winepath -u "$temp")
mkdir -p "$utemp" && cp "$sample" "$utemp/CorelTemp.dat"
timeout 300 sh "$(dirname "$0")/grab_window.sh" "$title" "$shot" "$wine_run" "$program" || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
