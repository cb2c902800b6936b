#!/usr/bin/env bash
# setup_test.sh PROJECT_DIR JUCE_DIR: scripts/setup makes its JUCE tree once.
# A second run fetches nothing, copies nothing and leaves every file's times
# as they were; a changed patch set makes the tree again from the untouched
# copy (or keeps it when the result is the same), and a ninja build then
# recompiles what changed and only that; a cache made before the stamp file
# keeps its tree; a ready cache nobody may write serves without a lock; two
# runs started together take turns, a lock left by a killed run is taken
# over (also when its pid now runs another program), and a stopped run
# releases its lock.
#
# No network, no root, and the user's own cache is never touched: setup runs
# from a copy of its part of the project (so that the patch set can change)
# against scratch cache folders, with stand-ins on PATH for the programs that
# fetch or install (git, apt-get, brew, ...) and for uname, so that both the
# macOS and the Debian paths run. The JUCE the stand-ins "fetch" is small:
# a CMakeLists.txt naming the version and the files our patches touch, taken
# from JUCE_DIR back to JUCE's own state.
set -uo pipefail
project="$1" juce="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
patch_command="$(command -v gpatch || command -v patch)"

root="$scratch/project"
mkdir -p "$root/scripts" "$root/cmake"
cp "$project/scripts/setup" "$root/scripts/"
cp -R "$project/scripts/juce-patches" "$root/scripts/"
cp "$project/cmake/CheckJucePatches.cmake" "$root/cmake/"
patches=("$root"/scripts/juce-patches/*.patch)

export FAKE_JUCE="$scratch/juce-source" FETCH_LOG="$scratch/fetches" FETCH_HOLD=""
mkdir -p "$FAKE_JUCE"
echo 'project(JUCE VERSION 8.0.6 LANGUAGES C CXX)' > "$FAKE_JUCE/CMakeLists.txt"
# shellcheck disable=SC2013  # (paths without spaces)
for file in $(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "${patches[@]}" | sort -u); do
  mkdir -p "$FAKE_JUCE/$(dirname "$file")"
  cp "$juce/$file" "$FAKE_JUCE/$file"
done
for ((i = ${#patches[@]} - 1; i >= 0; i--)); do
  "$patch_command" -d "$FAKE_JUCE" -p1 -R -N -F0 -s < "${patches[i]}" || { echo "FAIL: $(basename "${patches[i]}") does not come off $juce (which must carry every patch)"; exit 1; }
done
touch "$FETCH_LOG"

bin="$scratch/bin"
mkdir -p "$bin"
stand_in() { printf '#!/bin/sh\n%s\n' "$2" > "$bin/$1"; chmod +x "$bin/$1"; }
# shellcheck disable=SC2016  # (the stand-ins expand their own variables)
stand_in uname 'echo "$FAKE_OS"'
# git clone ... DEST and apt-get source juce (into the current folder) fetch
# the small JUCE; each fetch is logged. While FETCH_HOLD names a file that is
# not there, a fetch waits for it (10 s at most), so that the test decides
# when a fetch ends.
# shellcheck disable=SC2016
stand_in fetch-hold 'i=0; while [ -n "$FETCH_HOLD" ] && [ ! -e "$FETCH_HOLD" ] && [ "$i" -lt 200 ]; do sleep 0.05; i=$((i + 1)); done'
# shellcheck disable=SC2016
stand_in git 'for a; do dest="$a"; done; echo "git $*" >> "$FETCH_LOG"; fetch-hold; cp -R "$FAKE_JUCE" "$dest"'
# shellcheck disable=SC2016
stand_in apt-get 'case " $* " in *" source "*) echo "apt-get $*" >> "$FETCH_LOG"; fetch-hold; cp -R "$FAKE_JUCE" juce-8.0.6 ;; esac'
# shellcheck disable=SC2016
stand_in dpkg-query 'for a; do case "$a" in -*) ;; *) echo "$a install ok installed" ;; esac; done'
stand_in sudo 'exec "$@"'
stand_in brew 'exit 0'
for tool in ninja ccache; do command -v "$tool" >/dev/null 2>&1 || stand_in "$tool" 'exit 0'; done
command -v gpatch >/dev/null 2>&1 || stand_in gpatch 'exec patch "$@"'

# setup OS CACHE: runs setup as on OS (Darwin or Linux) with CACHE as its cache
# folder, its output in $scratch/out.
setup() {
  env PATH="$bin:$PATH" FAKE_OS="$1" VESPER_CACHE_DIR="$2" "$root/scripts/setup" > "$scratch/out" 2>&1
}
fetches() { wc -l < "$FETCH_LOG" | tr -d ' '; }
has_our_patches() {
  cmake -DJUCE_SOURCE_DIR="$1" -DVESPER_PATCH_CHECK_DIR="$scratch/check" -P "$root/cmake/CheckJucePatches.cmake" >/dev/null 2>&1
}
# mark CACHE: remembers the cache's files; unchanged_since_mark CACHE WHAT:
# none was added, removed, written or replaced (a copy or a rename changes a
# file's ctime) since. The cache folder's own times change with the lock in it.
# After the mark, a pause long enough for the file system to tell times apart.
touch "$scratch/t1"; sleep 0.2; touch "$scratch/t2"
if [ -n "$(find "$scratch/t2" -newer "$scratch/t1")" ]; then pause=0.2; else pause=1; fi
mark() {
  (cd "$1" && find . -mindepth 1 ! -name setup.lock | sort) > "$scratch/files"
  touch "$scratch/mark"
  sleep "$pause"
}
unchanged_since_mark() {
  local changed
  (cd "$1" && find . -mindepth 1 ! -name setup.lock | sort) | cmp -s - "$scratch/files" || fail "$2: files were added or removed"
  changed="$(find "$1" -mindepth 1 \( -newer "$scratch/mark" -o -cnewer "$scratch/mark" \) | head -n 3)"
  [ -z "$changed" ] || fail "$2: changed $changed"
}
says() { grep -q "$1" "$scratch/out" || { fail "$2 (setup said: $(cat "$scratch/out"))"; }; }
lock_released() { [ ! -L "$1/setup.lock" ] || fail "$2: the lock is still there"; }

for os in Darwin Linux; do
  if [ "$os" = Linux ] && [ ! -d /etc/apt ]; then
    echo "skipped: the Debian path (no /etc/apt here)"
    continue
  fi
  cache="$scratch/cache-$os"
  tree="$cache/juce-8.0.6"

  # A new machine: one fetch, then the tree with every patch, checked.
  before="$(fetches)"
  setup "$os" "$cache" || fail "$os: the first run failed: $(cat "$scratch/out")"
  [ "$(fetches)" -eq $((before + 1)) ] || fail "$os: the first run fetched $(($(fetches) - before)) times"
  has_our_patches "$tree" || fail "$os: the tree lacks our patches"
  [ -d "$cache/juce-8.0.6.orig" ] || fail "$os: no untouched copy"
  [ -f "$cache/juce-8.0.6.patches" ] || fail "$os: no stamp file"
  lock_released "$cache" "$os"

  # The second run: nothing fetched, copied or touched.
  mark "$cache"
  before="$(fetches)"
  setup "$os" "$cache" || fail "$os: the second run failed: $(cat "$scratch/out")"
  [ "$(fetches)" -eq "$before" ] || fail "$os: the second run fetched JUCE again"
  says "JUCE 8.0.6 ready" "$os: the second run does not say JUCE is ready"
  grep -q "setup: made " "$scratch/out" && fail "$os: the second run made the tree again"
  unchanged_since_mark "$cache" "$os: the second run"
  lock_released "$cache" "$os"
done

cache="$scratch/cache-Darwin"
tree="$cache/juce-8.0.6"
first="${patches[0]}"

# Only a patch's description changed: the same tree results, so it is kept,
# file times and all; the stamp file follows the new patch.
cp "$first" "$scratch/first.patch"
{ echo "A line more in the description."; cat "$scratch/first.patch"; } > "$first"
mark "$cache"
before="$(fetches)"
setup Darwin "$cache" || fail "a changed description: the run failed: $(cat "$scratch/out")"
says "kept as it is" "a changed description: the tree was not kept"
[ "$(fetches)" -eq "$before" ] || fail "a changed description: JUCE was fetched again"
find "$tree" \( -newer "$scratch/mark" -o -cnewer "$scratch/mark" \) | grep -q . && fail "a changed description: the tree was touched"
grep -q "$(basename "$first")" "$cache/juce-8.0.6.patches" || fail "a changed description: the stamp file names no patch"
cp "$scratch/first.patch" "$first"

# The newest patches, as few as bring one file back to JUCE's own (no patch
# left writes it), dropped, then back: each time the tree is made again from
# the untouched copy (no fetch), and then left alone. A ninja build copying
# that file and one the dropped patches do not write (an "object" each)
# recompiles the first each time and never the second: the file that comes
# back has the untouched copy's contents and must not keep its old time. (The
# second is one a kept patch writes, or JUCE's CMakeLists.txt when all go.)
touched() { sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$@" | LC_ALL=C sort -u; }
kept_touched() { if [ "$cut" -gt 0 ]; then touched "${patches[@]:0:cut}"; fi; }
cut=${#patches[@]} changed=""
while [ -z "$changed" ] && [ "$cut" -gt 0 ]; do
  cut=$((cut - 1))
  changed="$(LC_ALL=C comm -23 <(touched "${patches[@]:cut}") <(kept_touched) | head -n 1)"
done
dropped=("${patches[@]:cut}")
kept="$(LC_ALL=C comm -13 <(touched "${dropped[@]}") <(kept_touched) | head -n 1)"
kept="${kept:-CMakeLists.txt}"
build="$scratch/build"
mkdir -p "$build"
cat > "$build/build.ninja" <<NINJA
rule copy
  command = cp \$in \$out
  description = copy \$out
build changed.o: copy $tree/$changed
build kept.o: copy $tree/$kept
NINJA
# ninja_build WHAT: builds, its output in $scratch/ninja; rebuilt WHAT: it
# built changed.o from the tree's file, and not kept.o.
ninja_build() { ninja -C "$build" > "$scratch/ninja" 2>&1 || fail "$1: ninja failed: $(cat "$scratch/ninja")"; }
rebuilt() {
  grep -q "copy changed.o" "$scratch/ninja" || fail "$1: ninja did not rebuild from $changed: $(cat "$scratch/ninja")"
  grep -q "copy kept.o" "$scratch/ninja" && fail "$1: ninja rebuilt from $kept, which did not change"
  cmp -s "$build/changed.o" "$tree/$changed" || fail "$1: the object does not hold $changed as the tree has it"
}
ninja_build "before a change"
cp "$build/changed.o" "$scratch/patched"
sleep "$pause"
mv "${dropped[@]}" "$scratch/"
before="$(fetches)"
setup Darwin "$cache" || fail "patches dropped: the run failed: $(cat "$scratch/out")"
says "made $tree from" "patches dropped: the tree was not made again"
has_our_patches "$tree" || fail "patches dropped: the tree fails the check of the remaining patches"
grep -q "$(basename "${dropped[0]}")" "$cache/juce-8.0.6.patches" && fail "patches dropped: the stamp file still names them"
ninja_build "patches dropped"
rebuilt "patches dropped"
cmp -s "$build/changed.o" "$scratch/patched" && fail "patches dropped: the object still holds the patched $changed"
sleep "$pause"
for p in "${dropped[@]}"; do mv "$scratch/$(basename "$p")" "$p"; done
setup Darwin "$cache" || fail "patches back: the run failed: $(cat "$scratch/out")"
says "made $tree from" "patches back: the tree was not made again"
has_our_patches "$tree" || fail "patches back: the tree lacks them"
ninja_build "patches back"
rebuilt "patches back"
cmp -s "$build/changed.o" "$scratch/patched" || fail "patches back: the object does not hold the patched $changed"
[ "$(fetches)" -eq "$before" ] || fail "a changed patch set: JUCE was fetched again"
[ -e "$tree.new" ] || [ -e "$tree.old" ] && fail "a changed patch set: a half-made tree was left behind"
mark "$cache"
setup Darwin "$cache" || fail "after a change: the run failed"
unchanged_since_mark "$cache" "after a change, the next run"

# A ready cache this user may not write (a CI image's, another user's): the
# run neither takes nor needs the lock. (root writes whatever the mode, so a
# file stands where the lock would go too: taking the lock fails on it.)
touch "$cache/setup.lock"
chmod a-w "$cache"
setup Darwin "$cache" || fail "a read-only cache: the run failed: $(cat "$scratch/out")"
says "JUCE 8.0.6 ready" "a read-only cache: the run does not say JUCE is ready"
chmod u+w "$cache"
rm -f "$cache/setup.lock"

# A cache made before the stamp file (as earlier versions of setup left it):
# the tree is recognised as the untouched copy with our patches and kept.
rm "$cache/juce-8.0.6.patches"
mark "$cache"
setup Darwin "$cache" || fail "a cache without a stamp file: the run failed: $(cat "$scratch/out")"
says "kept as it is" "a cache without a stamp file: the tree was not kept"
[ -f "$cache/juce-8.0.6.patches" ] || fail "a cache without a stamp file: none was written"
find "$tree" \( -newer "$scratch/mark" -o -cnewer "$scratch/mark" \) | grep -q . && fail "a cache without a stamp file: the tree was touched"

# Two runs started together on a new machine: one fetches and makes the tree
# while the other waits, then finds it ready.
cache="$scratch/cache-together"
before="$(fetches)"
export FETCH_HOLD="$scratch/fetch-together"
env PATH="$bin:$PATH" FAKE_OS=Darwin VESPER_CACHE_DIR="$cache" "$root/scripts/setup" > "$scratch/one" 2>&1 & one=$!
env PATH="$bin:$PATH" FAKE_OS=Darwin VESPER_CACHE_DIR="$cache" "$root/scripts/setup" > "$scratch/two" 2>&1 & two=$!
# The fetch ends once a run says it waits (or after 10 s, when none does).
for ((i = 0; i < 100; i++)); do cat "$scratch/one" "$scratch/two" | grep -q "waiting for another" && break; sleep 0.1; done
touch "$FETCH_HOLD"
wait "$one" || fail "together: a run failed: $(cat "$scratch/one")"
wait "$two" || fail "together: a run failed: $(cat "$scratch/two")"
[ "$(fetches)" -eq $((before + 1)) ] || fail "together: JUCE was fetched $(($(fetches) - before)) times"
[ "$(cat "$scratch/one" "$scratch/two" | grep -c "waiting for another run of setup")" -eq 1 ] || fail "together: neither run waited for the other: $(cat "$scratch/one" "$scratch/two")"
[ "$(cat "$scratch/one" "$scratch/two" | grep -c "made $cache/juce-8.0.6 from")" -eq 1 ] || fail "together: the tree was made more than once"
has_our_patches "$cache/juce-8.0.6" || fail "together: the tree lacks our patches"
lock_released "$cache" "together"

# A run stopped while it fetches releases the lock and leaves no half-made copy.
cache="$scratch/cache-stopped"
export FETCH_HOLD="$scratch/fetch-stopped"
env PATH="$bin:$PATH" FAKE_OS=Darwin VESPER_CACHE_DIR="$cache" "$root/scripts/setup" > "$scratch/out" 2>&1 & run=$!
for ((i = 0; i < 50; i++)); do [ -L "$cache/setup.lock" ] && break; sleep 0.1; done
kill -TERM "$run"
touch "$FETCH_HOLD"  # (bash runs its trap once the fetch returns)
wait "$run" && fail "stopped: the run went on"
lock_released "$cache" "stopped"
[ -e "$cache/juce-8.0.6.patches" ] && fail "stopped: a stamp file was written"
[ -e "$cache/juce-8.0.6.orig.new" ] || [ -e "$cache/juce-8.0.6.new" ] && fail "stopped: a half-made copy was left behind"
export FETCH_HOLD=""

# A lock left by a run that was killed outright: the next run takes it over.
sh -c 'exit 0' & dead=$!
wait "$dead"
ln -s "$dead" "$cache/setup.lock"
setup Darwin "$cache" || fail "a stale lock: the run failed: $(cat "$scratch/out")"
says "removing the lock of setup $dead" "a stale lock: it was not taken over"
has_our_patches "$cache/juce-8.0.6" || fail "a stale lock: the tree lacks our patches"
lock_released "$cache" "a stale lock"

# A lock whose pid now runs another program (the run that held it died, and
# the pid was given again): it is taken over, not waited for.
sleep 60 & other=$!
ln -s "$other" "$cache/setup.lock"
rm "$cache/juce-8.0.6.patches"  # (so that the run has work, and locks)
env PATH="$bin:$PATH" FAKE_OS=Darwin VESPER_CACHE_DIR="$cache" "$root/scripts/setup" > "$scratch/out" 2>&1 & run=$!
for ((i = 0; i < 100; i++)); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$run" 2>/dev/null; then
  fail "a lock of a pid reused: the run still waits after 10 s: $(cat "$scratch/out")"
  kill -TERM "$run"
fi
wait "$run" || fail "a lock of a pid reused: the run failed: $(cat "$scratch/out")"
kill "$other"
wait "$other" 2>/dev/null
says "removing the lock of setup $other" "a lock of a pid reused: it was not taken over"
lock_released "$cache" "a lock of a pid reused"

[ "$status" -eq 0 ] && echo "ok: setup makes JUCE once, leaves it alone on later runs, and runs one at a time"
exit "$status"
