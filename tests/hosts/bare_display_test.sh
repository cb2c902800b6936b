#!/usr/bin/env bash
# bare_display_test.sh TESTS TEST: runs the one gtest TEST of the program TESTS
# on a new X server of its own, where no window manager, toolkit or other
# client has created an atom yet; on the shared test display earlier clients
# have. The test must run there and pass, not be skipped; a plug-in that sends
# the X server a missing atom is ended by Xlib with "BadAtom", and so is this
# test's host.
set -uo pipefail
tests="$1" test_name="$2"
scratch="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it once it takes clients.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3> "$scratch/display" 2> "$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  grep -q '^[0-9][0-9]*$' "$scratch/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display="$(cat "$scratch/display")"
if ! grep -q '^[0-9][0-9]*$' <<< "$display"; then
  echo "FAIL: Xvfb did not start"
  cat "$scratch/xvfb.log"
  exit 1
fi

DISPLAY=":$display" "$tests" --gtest_filter="$test_name" > "$scratch/out" 2>&1
status=$?
cat "$scratch/out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: $test_name ended with status $status on a new X server (:$display)"
  exit 1
fi
if ! grep -q '^\[  PASSED  \] 1 test' "$scratch/out" || grep -q '^\[  SKIPPED \]' "$scratch/out"; then
  echo "FAIL: $test_name did not run and pass on a new X server (:$display)"
  exit 1
fi
echo "ok: $test_name passed on an X server where no window manager has run"
