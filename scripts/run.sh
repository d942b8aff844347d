#!/usr/bin/env bash
# Installs what is missing, builds the Linux build and runs the main job on the sample artwork.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh linux
exec build/linux/apps/trimline/trimline demo samples/sample.dat
