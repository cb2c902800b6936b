#!/usr/bin/env bash
# juce_patches_test.sh PROJECT_DIR JUCE_DIR: configuring the project against a
# JUCE tree that lacks our fixes stops with a message naming each missing
# patch and the command that applies it. The tree is a scratch copy of the
# files the patches touch (and JUCE's CMakeLists.txt), taken back to JUCE's
# own state; the configure stops before it would need the rest.
set -uo pipefail
project="$1" juce="$2"
patches=("$project"/scripts/juce-patches/*.patch)
last_patch="${patches[${#patches[@]}-1]}" # (bash 3.2, macOS's own, has no negative subscripts)
# GNU patch, as scripts/setup and the configure use it (macOS's own patch is BSD's).
patch_command="$(command -v gpatch || command -v patch)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

mkdir -p "$scratch/juce"
cp "$juce/CMakeLists.txt" "$scratch/juce/"
for file in $(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "${patches[@]}" | sort -u); do
  mkdir -p "$scratch/juce/$(dirname "$file")"
  cp "$juce/$file" "$scratch/juce/$file"
done
for ((i = ${#patches[@]} - 1; i >= 0; i--)); do
  "$patch_command" -d "$scratch/juce" -p1 -R -F0 -s < "${patches[i]}" || fail "$(basename "${patches[i]}") does not come off the tree"
done

configure() { cmake -S "$project" -B "$scratch/build" -DJUCE_SOURCE_DIR="$scratch/juce" -DVESPER_BUILD_TESTS=OFF 2>&1; }

# None applied: the configure stops and names them all.
if out="$(configure)"; then fail "configured against a tree without our fixes"; fi
for p in "${patches[@]}"; do
  grep -q "$(basename "$p")" <<< "$out" || fail "the message does not name $(basename "$p")"
done
grep -q "patch -d '$scratch/juce' -p1 <" <<< "$out" || fail "the message gives no command that applies them"

# All but the last applied: only that one is named.
for ((i = 0; i < ${#patches[@]} - 1; i++)); do "$patch_command" -d "$scratch/juce" -p1 -F0 -s < "${patches[i]}"; done
last="$(basename "$last_patch")"
out="$(configure)" && fail "configured without $last"
grep -q "$last" <<< "$out" || fail "the message does not name $last"
grep -q "$(basename "${patches[0]}")" <<< "$out" && fail "the message names $(basename "${patches[0]}"), which is applied"

# All applied: the check passes (the configure goes on, and fails later only
# because the scratch tree holds just a few of JUCE's files).
"$patch_command" -d "$scratch/juce" -p1 -F0 -s < "$last_patch"
out="$(configure)"
grep -q "JUCE carries all ${#patches[@]} of our fixes" <<< "$out" || fail "the check does not pass with every fix applied"

[ "$status" -eq 0 ] && echo "ok: a JUCE tree without our fixes is refused, naming each one"
exit "$status"
