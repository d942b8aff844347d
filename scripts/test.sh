#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh linux
scripts/build.sh win

# The tests run in a network namespace of their own: only loopback and the
# test hosts the tests make there exist, so no test (and no Wine server a test
# starts) can reach the machine's real network.
in_own_network() {
  local how=""
  if unshare -n true 2>/dev/null; then how="-n"
  elif unshare -r -n true 2>/dev/null; then how="-r -n"
  fi
  if [ -z "$how" ]; then
    echo "no network namespace can be made here: the tests that need one will fail" >&2
    "$@"
    return
  fi
  # shellcheck disable=SC2086
  unshare $how sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

status=0
echo "== Linux tests"
in_own_network ctest --test-dir build/linux -j2 --output-on-failure --timeout 600 || status=1
echo "== Windows tests (under Wine)"
WINEPREFIX="$PWD/build/win/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
in_own_network ctest --test-dir build/win -j2 --output-on-failure --timeout 900 || status=1
WINEPREFIX="$PWD/build/win/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
