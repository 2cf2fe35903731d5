#!/usr/bin/env bash
# Installs what is missing, builds Corvane and starts it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
cmake --build build/release -j "$(nproc)"

if [ -x build/release/corvane ]; then
  exec build/release/corvane "$@"
fi
echo "run.sh: the back-end library is built; the desktop window is not part of this build yet." >&2
