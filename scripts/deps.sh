#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need (only those missing).
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev sqlite3 qt6-base-dev
      g++-mingw-w64-x86-64-posix wine64 wine
      xvfb xauth x11-apps imagemagick fonts-dejavu-core socat iproute2 hp2xx util-linux procps librsvg2-bin)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
