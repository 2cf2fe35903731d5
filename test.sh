#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup

jobs=$(nproc)

# Back-end tests run in a sanitizer build.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The release build must compile too (benchmarks included).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
cmake --build build/release -j "$jobs"

if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund && npx vitest run)
fi
if [ -f tests/e2e/package.json ]; then
  (cd tests/e2e && npm ci --no-audit --no-fund && xvfb-run -a dbus-run-session -- node --test)
fi
echo "test.sh: all tests passed"
