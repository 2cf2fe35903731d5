#!/usr/bin/env bash
# Start-up benchmark of the desktop window.
#
#   bench/startup/run.sh [PATH-TO-corvane] [RUNS]
#
# Times process start to the first rendered frame of Corvane's real window and sums the
# resident memory of all its processes (the program, the web process and the network process),
# then does the same for a minimal WebKitGTK window that loads an empty page: the floor that any
# program on this engine pays on this machine. It prints the medians and Corvane's ratio to the
# floor; the goal is a ratio of at most 1.3 for both time and memory.
#
# Every run gets a fresh X server (xvfb-run) and its own session bus (dbus-run-session), so no
# run meets a window or a running instance of another. Both programs see the same environment,
# with the data folders in one temporary directory; one unmeasured run of each comes first, so
# Corvane's timed starts open an existing workspace as a user's everyday start does.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

corvane="${1:-$root/build/release/corvane}"
runs="${2:-5}"
goal=1.3
if [ ! -x "$corvane" ]; then
  echo "startup bench: no executable at $corvane (build it first: cmake --build build/release)" >&2
  exit 1
fi
corvane="$(cd "$(dirname "$corvane")" && pwd)/$(basename "$corvane")"

out="$root/build/bench-startup"
mkdir -p "$out"
cc_flags=(-O2 -Wall -Wextra -Werror)
if [ ! -x "$out/floor" ] || [ "$here/floor.c" -nt "$out/floor" ]; then
  # shellcheck disable=SC2046 # pkg-config prints several words on purpose
  cc "${cc_flags[@]}" -o "$out/floor" "$here/floor.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
fi
if [ ! -x "$out/probe" ] || [ "$here/probe.c" -nt "$out/probe" ]; then
  # shellcheck disable=SC2046
  cc "${cc_flags[@]}" -o "$out/probe" "$here/probe.c" $(pkg-config --cflags --libs x11 xext)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export NO_AT_BRIDGE=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# One measured start: prints the probe's line "first_frame_ms=… rss_kib=… pss_kib=… processes=…".
# The probe gives up on a window that shows nothing for 3 minutes: on two cores shared with a
# build, starts have taken 20-25 s to their first frame.
measure() {
  if ! xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    dbus-run-session -- "$out/probe" --settle-ms 3000 --timeout-ms 180000 -- "$@" 2>"$work/stderr.log" | grep '^first_frame_ms='; then
    echo "startup bench: no frame from $1" >&2
    grep -v '^dbus-daemon' "$work/stderr.log" | tail -20 >&2
    return 1
  fi
}

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "startup bench: $runs runs each, $corvane against a minimal WebKitGTK window"
measure "$out/floor" >/dev/null
measure "$corvane" >/dev/null

: >"$work/floor.txt"
: >"$work/corvane.txt"
for ((i = 1; i <= runs; i++)); do
  # Alternating the two spreads the machine's slow moments over both.
  measure "$out/floor" >>"$work/floor.txt"
  measure "$corvane" >>"$work/corvane.txt"
done

report() {
  local name="$1" key="$2" unit="$3"
  local floor_value corvane_value
  floor_value="$(field "$key" <"$work/floor.txt" | median)"
  corvane_value="$(field "$key" <"$work/corvane.txt" | median)"
  awk -v n="$name" -v c="$corvane_value" -v f="$floor_value" -v u="$unit" -v g="$goal" 'BEGIN {
    r = c / f
    printf "%-22s corvane %9.1f %s   floor %9.1f %s   ratio %.2f (%s)\n", n, c, u, f, u, r, (r <= g ? "within goal " g : "over goal " g)
  }'
}
echo "per-run (corvane): $(tr '\n' ';' <"$work/corvane.txt")"
echo "per-run (floor):   $(tr '\n' ';' <"$work/floor.txt")"
report "first rendered frame" first_frame_ms ms
report "resident memory (RSS)" rss_kib KiB
report "proportional (PSS)" pss_kib KiB
