#!/usr/bin/env bash
# ecasound_test.sh RENDERER LV2_FOLDER: ecasound (the command-line tool people
# script audio chains with) instantiates LV2 plug-ins with no feature list at
# all. The plug-in loads there and renders a clip as vesper-render does, bit
# for bit, with the same settings and blocks of the same length. Run with
# DISPLAY unset and traced, it also shows that the DSP reaches for no X server
# (by its local socket or by TCP port 6000), as a headless host needs.
set -euo pipefail
render="$1"
export LV2_PATH="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$render" --demo "$work/input.wav" > /dev/null
"$render" --block 1024 --set threshold=-30 --set attack=1 --set release=80 --set knee=6 --set drywet=4 --set lumizer=1.5 \
          --set ratio=6 --set output=0 --set makeup=3 --set boost1=0 --set boost2=1 --set boost3=0 \
          "$work/input.wav" "$work/expected.wav" > /dev/null
# ecasound's parameters are the control ports in port order, the latency
# output included: latency, freewheeling, enabled, then the plug-in's own.
env -u DISPLAY strace -f -qq -e trace=connect -o "$work/connects" \
ecasound -q -f:f32_le,2,48000 -i "$work/input.wav" -o "$work/actual.wav" -b:1024 \
         -elv2:urn:larkspur:vesper-comp,0,0,1,-30,1,80,6,4,1.5,6,0,3,0,1,0,0 > "$work/ecasound.log" 2>&1 || {
  cat "$work/ecasound.log"
  echo "FAIL: ecasound failed with the plug-in"
  exit 1
}

# Both write 32-bit float WAV with the samples last, after headers of their own.
data_bytes=$((4 * 48000 * 2 * 4))
if [ "$(stat -c %s "$work/actual.wav")" -lt "$data_bytes" ] \
   || ! cmp -s <(tail -c "$data_bytes" "$work/expected.wav") <(tail -c "$data_bytes" "$work/actual.wav"); then
  echo "FAIL: ecasound's output differs from vesper-render's"
  exit 1
fi
if grep -E 'X11-unix|htons\(6000\)' "$work/connects"; then
  echo "FAIL: the plug-in tried to reach an X server"
  exit 1
fi
echo "ecasound renders the clip as vesper-render does, bit for bit, and nothing reached for an X server"
