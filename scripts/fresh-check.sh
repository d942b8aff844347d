#!/usr/bin/env bash
# Proves the README's two commands on a fresh Debian machine: makes a minimal
# Debian root with mmdebstrap from this machine's apt sources, clones the
# project into it, and runs scripts/run.sh and then scripts/test.sh inside it
# (chroot, as root), as a new user would on a fresh machine. Packages that
# only a recommended dependency or an earlier session brought show up here.
# Run by hand (it downloads every package the project uses), as root:
#   scripts/fresh-check.sh [WORKDIR] [--run-only]   default WORKDIR: /tmp/trimline-fresh
# (--run-only stops after scripts/run.sh, for a quick look at the set-up.)
# The project is cloned from this checkout's HEAD (commit what you want checked).
# The summary is printed at the end and kept in WORKDIR/summary.txt, the whole
# output in WORKDIR/run.log and WORKDIR/test.log.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
work=${1:-/tmp/trimline-fresh}
run_only=${2:-}
[ "$(id -u)" -eq 0 ] || { echo "fresh-check.sh: run it as root (chroot and mounts)" >&2; exit 2; }

command -v mmdebstrap >/dev/null || {
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
}

root="$work/root"
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
if [ -d "$root" ]; then
  # A root left by an earlier run: its mounts go first, then the files.
  for m in dev sys proc; do umount -R -l "$root/$m" 2>/dev/null || true; done
  rm -rf "$root"
fi
mkdir -p "$root"

# This machine's apt sources, the deb822 and the one-line forms alike.
sources=$(mktemp)
cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null >"$sources" || true
for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && cat "$f" >>"$sources"; done
start=$(date +%s)
echo "== Making a fresh Debian root in $root"
mmdebstrap --variant=minbase --include=ca-certificates,git bookworm "$root" "$sources"
rm -f "$sources"

# Recursive for dev and sys: the tests need /dev/pts and /dev/shm too.
mount --bind /proc "$root/proc" && mounted+=("$root/proc")
for m in sys dev; do
  mount --rbind "/$m" "$root/$m"
  mount --make-rslave "$root/$m"
  mounted+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

echo "== Cloning the project at $(git -C "$project" rev-parse --short HEAD)"
git clone -q "$project" "$root/home/trimline"

inside() {  # runs a command in the project folder inside the root
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TERM=dumb bash -c "cd /home/trimline && $1"
}
run_rc=0 test_rc=0
echo "== scripts/run.sh (its output: $work/run.log)"
t0=$(date +%s)
inside "scripts/run.sh" </dev/null >"$work/run.log" 2>&1 || run_rc=$?
t1=$(date +%s)
if [ "$run_only" != --run-only ]; then
  echo "== scripts/test.sh (its output: $work/test.log)"
  inside "scripts/test.sh" </dev/null >"$work/test.log" 2>&1 || test_rc=$?
else
  echo "(scripts/test.sh not run)" >"$work/test.log"
fi
t2=$(date +%s)

{
  echo "fresh Debian root: $(cat "$root/etc/debian_version"), project $(git -C "$root/home/trimline" rev-parse --short HEAD)"
  echo "scripts/run.sh: exit $run_rc in $((t1 - t0)) s"
  grep -E '^(node file|Preview size|preview picture|cut:)' "$work/run.log" | sed 's/^/  /' || true
  if [ "$run_only" = --run-only ]; then echo "scripts/test.sh: not run (--run-only)"
  else echo "scripts/test.sh: exit $test_rc in $((t2 - t1)) s"; fi
  grep -E '^== |tests passed|tests failed|seeds and|impatient-user test failed|Total Test time' \
    "$work/test.log" | sed 's/^/  /' || true
  echo "whole check: $(( $(date +%s) - start )) s"
} | tee "$work/summary.txt"
[ "$run_rc" = 0 ] && [ "$test_rc" = 0 ]
