#!/usr/bin/env bash
# no_display_test.sh FUZZER: the LV2 and the VST3 plug-in, instantiated and run
# as hosts call them (no editor opened), reach for no X server: with DISPLAY
# unset and every connect() traced, nothing tries the display's local socket
# or TCP port 6000. Xlib ends a process whose X connection breaks, so a DSP
# holding one would take its host down with the desktop session.
set -uo pipefail
fuzzer="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for format in lv2 vst3; do
  env -u DISPLAY strace -f -qq -e trace=connect -o "$work/$format" "$fuzzer" --format "$format" --seconds 2 --first-seed 1 > /dev/null \
    || { echo "FAIL: the $format sequences failed"; status=1; continue; }
  if grep -qE 'X11-unix|htons\(6000\)' "$work/$format"; then
    echo "FAIL: the $format plug-in tried to reach an X server, first:"
    grep -m 1 -E 'X11-unix|htons\(6000\)' "$work/$format"
    status=1
  else
    echo "$format: no X connection tried"
  fi
done
exit "$status"
