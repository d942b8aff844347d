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

# The impatient-user test once more under AddressSanitizer (with UBSan) and
# ThreadSanitizer: headless (Qt's own libraries are not instrumented), a fixed
# seed list each, covering every kind of cutter once; with it the window
# layer's own tests (timers handed between threads).
sanitized_build() {  # folder, cmake option
  cmake -S . -B "build/$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$2" -DTRIMLINE_BENCH=OFF >/dev/null
  cmake --build "build/$1" -j"${JOBS:-$(nproc)}" --target monkey_tests ui_tests
}
sanitized_build asan -DTRIMLINE_SANITIZE=ON
sanitized_build tsan -DTRIMLINE_TSAN=ON

status=0
echo "== Linux tests"
in_own_network ctest --test-dir build/linux -j2 --output-on-failure --timeout 600 || status=1
echo "== Impatient-user test under AddressSanitizer and ThreadSanitizer"
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
sanitized_run() {  # folder, seeds
  build/$1/tests/ui/ui_tests && TL_MONKEY_SEEDS=$2 in_own_network build/$1/tests/monkey/monkey_tests
}
sanitized_run asan 1-8 > build/asan/monkey.log 2>&1 &
asan=$!
sanitized_run tsan 9-16 > build/tsan/monkey.log 2>&1 &
tsan=$!
for run in "asan $asan" "tsan $tsan"; do
  set -- $run
  if wait "$2"; then
    echo "$1: $(grep -c '^\[       OK \] Seeds/' "build/$1/monkey.log") seeds and the window layer's tests passed"
  else
    status=1
    echo "$1: the impatient-user test failed:"
    cat "build/$1/monkey.log"
  fi
done
echo "== Windows tests (under Wine)"
WINEPREFIX="$PWD/build/win/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
in_own_network ctest --test-dir build/win -j2 --output-on-failure --timeout 900 || status=1
WINEPREFIX="$PWD/build/win/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
