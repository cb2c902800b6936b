#!/usr/bin/env bash
# standalone_window_test.sh APP CLOSE_WINDOW: starts the Standalone app in the
# current X display, waits for its window, checks the window holds the whole
# editor, closes it as a user would and expects a clean exit.
set -uo pipefail
app="$1"; close_window="$2"

coproc HOLD { exec "$close_window" --hold 2>/dev/null; }
read -r ready <&"${HOLD[0]}"
[ "$ready" = ready ] || { echo "FAIL: close-window --hold did not start"; exit 1; }

"$app" > /dev/null 2>&1 &
pid=$!
trap 'kill -9 "$pid" 2>/dev/null; kill "$HOLD_PID" 2>/dev/null' EXIT

window=""
for _ in $(seq 1 100); do
  for candidate in $(xdotool search --onlyvisible --name "^Vesper Comp$" 2>/dev/null); do
    size=$(xwininfo -id "$candidate" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
    read -r width height <<< "$size"
    if [ "${width:-0}" -ge 561 ] && [ "${height:-0}" -ge 354 ]; then window="$candidate"; break 2; fi
  done
  sleep 0.1
done

if [ -z "$window" ]; then
  echo "FAIL: no window of at least 561 x 354 named 'Vesper Comp' appeared"
  exit 1
fi
echo "window $window: $(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w " x " h}')"

# A request that arrives while the app is still starting up goes unheard, as
# a click in the first instant would; ask again each second, as a user would.
for attempt in $(seq 1 100); do
  if [ $((attempt % 10)) -eq 1 ]; then "$close_window" "$window" 2>/dev/null; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; status=$?
    trap - EXIT
    kill "$HOLD_PID" 2>/dev/null
    if [ "$status" -ne 0 ]; then echo "FAIL: exit status $status"; exit 1; fi
    echo "closed cleanly after $(( (attempt + 9) / 10 )) request(s)"
    exit 0
  fi
  sleep 0.1
done
echo "FAIL: still running 10 s after its window was asked to close"
exit 1
