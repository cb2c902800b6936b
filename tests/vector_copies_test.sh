#!/usr/bin/env bash
# vector_copies_test.sh RENDERER: the audio path's baseline (SSE2) copy and its
# AVX2 copy, each picked at load time by the processor it runs on, render a
# clip to the same bits. qemu's user-mode emulator runs the renderer as a
# processor without AVX (the baseline copy) and as one with AVX2.
set -euo pipefail
render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$render" --demo "$work/input.wav" > /dev/null
settings=(--set threshold=-30 --set ratio=8 --set knee=6 --set lumizer=4 --set makeup=12 --set drywet=4)
qemu-x86_64 -cpu Haswell "$render" "${settings[@]}" "$work/input.wav" "$work/avx2.wav" > /dev/null 2> "$work/qemu.log"
qemu-x86_64 -cpu qemu64 "$render" "${settings[@]}" "$work/input.wav" "$work/baseline.wav" > /dev/null
if ! cmp -s "$work/avx2.wav" "$work/baseline.wav"; then
  echo "FAIL: the baseline copy renders other bits than the AVX2 copy"
  exit 1
fi
echo "the baseline and AVX2 copies render the clip to the same bits"
