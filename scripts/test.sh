#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh linux
scripts/build.sh win
status=0
echo "== Linux tests"
ctest --test-dir build/linux -j2 --output-on-failure --timeout 600 || status=1
echo "== Windows tests (under Wine)"
ctest --test-dir build/win -j2 --output-on-failure --timeout 900 || status=1
WINEPREFIX="$PWD/build/win/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
