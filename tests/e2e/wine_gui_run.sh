#!/bin/sh
# The Windows program's run for its picture, under a virtual display that is
# already up: the prefix's first start, the sample as the node file, then the
# program itself.
#   wine_gui_run.sh WINE_RUN PROGRAM SAMPLE SNAPSHOT REPORT
wine_run="$1" program="$2" sample="$3" shot="$4" report="$5"
"$wine_run" wineboot --init >/dev/null 2>&1 || true
temp=$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')
utemp=$(winepath -u "$temp")
mkdir -p "$utemp" && cp "$sample" "$utemp/CorelTemp.dat"
TRIMLINE_SNAPSHOT="Z:$shot" TRIMLINE_STARTUP_REPORT="Z:$report" timeout 300 "$wine_run" "$program" || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
