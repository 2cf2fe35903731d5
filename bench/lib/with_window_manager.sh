#!/usr/bin/env bash
# Runs a command on the current X display while a window manager (openbox) manages it, as one
# does on every desktop; the window manager ends with the command.
#
#   bench/lib/with_window_manager.sh LOG COMMAND...
#
# Without a window manager GTK looks for one at every frame of the window: it asks the X server
# and waits for the answer, which comes only once the server has drawn that frame (30-40 ms on
# Xvfb). The app's main thread answers no command meanwhile, which no desktop user meets. The
# window manager gives a new window no focus (openbox-rc.xml), so the window stands as it did on
# the display without one: only that wait goes.
set -euo pipefail
log="$1"
shift
if ! command -v openbox >/dev/null 2>&1; then
  echo "no window manager for the benchmark display: run scripts/setup (it installs openbox)" >&2
  exit 1
fi
ready="$(mktemp -u)"
openbox --sm-disable --config-file "$(dirname "$0")/openbox-rc.xml" --startup "touch $ready" >"$log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 200); do
  if [ -e "$ready" ]; then
    break
  fi
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "the window manager ended at start (see $log)" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -e "$ready" ]; then
  echo "the window manager did not start within 10 s (see $log)" >&2
  exit 1
fi
"$@"
