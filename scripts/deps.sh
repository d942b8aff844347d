#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need (only those missing).
#   deps.sh        everything: both builds, the pictures, the tests, the packages
#   deps.sh run    what the main job needs: the Linux programs and their pictures
# Packages come without recommended ones, so each one used is named here
# (a font for the pictures, for example).
set -euo pipefail
RUN=(build-essential cmake ninja-build pkg-config libsqlite3-dev qt6-base-dev
     libsvgpp-dev libboost-dev libxml2-dev
     imagemagick fonts-dejavu-core iproute2 util-linux)
ALL=("${RUN[@]}" git clang libclang-rt-14-dev
     libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3
     g++-mingw-w64-x86-64-posix wine64 wine
     xvfb xauth x11-apps x11-utils xdotool socat hp2xx procps librsvg2-bin
     nsis desktop-file-utils lintian dpkg-dev fakeroot file
     inkscape python3 python3-lxml python3-cssselect python3-numpy)
case "${1:-all}" in
  run) PKGS=("${RUN[@]}") ;;
  all) PKGS=("${ALL[@]}") ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
esac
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
