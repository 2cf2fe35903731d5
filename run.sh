#!/usr/bin/env bash
# Installs what is missing, builds Corvane and starts it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
cmake --build build/release -j "$(nproc)"

if [ ! -x build/release/corvane ]; then
  echo "run.sh: the build ended without producing build/release/corvane" >&2
  exit 1
fi
exec build/release/corvane "$@"
