#!/usr/bin/env bash
# package_test.sh BUILD_DIR HOST_TESTS: makes the Debian package of BUILD_DIR
# with CPack and checks it without installing anything on the machine:
# lintian finds no error; unpacked into a scratch folder, it holds the LV2 and
# VST3 bundles where Linux hosts look, the programs, desktop entry, icon and
# manual page; its copyright file names every third-party file the binaries
# are compiled from, each licence with its text; lv2ls and lv2info find the
# LV2 there by LV2_PATH; the host test loads both bundles from there; the
# packaged vesper-render renders what the build's does.
set -uo pipefail
build="$(cd "$1" && pwd)" host_tests="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
deb="$(ls "$scratch"/out/vesper-comp_*.deb)"
echo "package: $(basename "$deb"), $(du -h "$deb" | cut -f1)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
# JUCE names the VST3's binary folder after the build's target architecture.
vst3_binary_dir="$(sed -n 's/^JUCE_TARGET_ARCHITECTURE:INTERNAL=//p' "$build/CMakeCache.txt")-linux"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
grep -q "libc6" <<< "$depends" || fail "the dependencies were not computed from the binaries"
# (Output is taken whole before grep reads it: with pipefail, a grep -q that
# stops early would fail the pipe.)
description="$(dpkg-deb -f "$deb" Description)"
grep -q "compressor" <<< "$description" || fail "the description does not say what it is"

if command -v lintian > /dev/null; then
  lintian --fail-on error --no-tag-display-limit "$deb" > "$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log"; fail "lintian reports errors"; }
  grep -E "^[EW]:" "$scratch/lintian.log" | sed 's/^/lintian: /'
else
  fail "lintian is missing (scripts/setup installs it)"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for file in "usr/lib/lv2/Vesper Comp.lv2/manifest.ttl" "usr/lib/lv2/Vesper Comp.lv2/vesper-comp-dsp.so" "usr/lib/lv2/Vesper Comp.lv2/vesper-comp-ui.so" \
            "usr/lib/vst3/Vesper Comp.vst3/Contents/$vst3_binary_dir/Vesper Comp.so" \
            usr/bin/vesper-comp usr/bin/vesper-render usr/share/applications/vesper-comp.desktop \
            usr/share/icons/hicolor/256x256/apps/vesper-comp.png usr/share/man/man1/vesper-render.1.gz \
            usr/share/man/man1/vesper-comp.1.gz usr/share/doc/vesper-comp/changelog.gz \
            usr/share/doc/vesper-comp/copyright; do
  [ -e "$root/$file" ] || fail "the package holds no /$file"
done
[ -x "$root/usr/bin/vesper-comp" ] && [ -x "$root/usr/bin/vesper-render" ] || fail "the programs are not executable"

# The copyright file: every licence a Files paragraph names has its text, in
# that paragraph or a stand-alone one; every file from JUCE's tree that the
# shipped binaries are compiled from (the build's dependency log) and that is
# not JUCE's own has a paragraph of its own, not only juce/modules/*; the
# juce/ paths it names exist, and it names each JUCE file our patches change.
copyright="$root/usr/share/doc/vesper-comp/copyright"
textless="$(awk 'BEGIN { RS = "" }
  { n = split($0, line, "\n"); files = ($0 ~ /(^|\n)Files:/)
    for (i = 1; i <= n; i++) if (line[i] ~ /^License:/) {
      names = line[i]; sub(/^License:[ \t]*/, "", names); text = (i < n && line[i + 1] ~ /^[ \t]/)
      k = split(names, name, /[ \t]+(and|or)[ \t]+/)
      for (j = 1; j <= k; j++) if (files && !text) need[name[j]] = 1; else if (!files && text) have[name[j]] = 1 } }
  END { for (l in need) if (!(l in have)) print l }' "$copyright")"
[ -z "$textless" ] || fail "the copyright file gives no text for: $(tr '\n' ' ' <<< "$textless")"
patterns="$(awk 'BEGIN { RS = "" }
  { n = split($0, line, "\n"); in_files = 0
    for (i = 1; i <= n; i++) {
      if (line[i] ~ /^Files:/) { in_files = 1; s = substr(line[i], 7) }
      else if (in_files && line[i] ~ /^[ \t]/) s = line[i]
      else { in_files = 0; continue }
      k = split(s, word, /[ \t]+/); for (j = 1; j <= k; j++) if (word[j] != "") print word[j] } }' "$copyright")"
juce_dir="$(sed -n 's/^JUCE_SOURCE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
ninja="$(sed -n 's/^CMAKE_MAKE_PROGRAM:[A-Z]*=//p' "$build/CMakeCache.txt")"
compiled="$("$ninja" -C "$build" -t deps 2> /dev/null | awk -v juce="$juce_dir/" '
  /^[^ ]/ { keep = ($1 ~ /\/(VesperComp(_LV2|_VST3|_Standalone)?|VesperRenderer|vesper-render)\.dir\//); next }
  keep && index($1, juce) == 1 { print substr($1, length(juce) + 1) }' | sort -u)"
if [ -z "$compiled" ]; then
  fail "no dependency log of the binaries' JUCE sources in $build (a Ninja build is needed)"
else
  third_party="$(cd "$juce_dir" && tr '\n' '\0' <<< "$compiled" | xargs -0 grep -L "This file is part of the JUCE framework")"
  unnamed=""
  while read -r file; do
    [ -n "$file" ] || continue
    last=""
    # (A Files pattern is a glob whose * also matches /, as [[ == ]]'s does.)
    # shellcheck disable=SC2053
    while read -r pattern; do [[ "juce/$file" == $pattern ]] && last="$pattern"; done <<< "$patterns"
    case "$last" in ""|"*"|"juce/modules/*") unnamed="$unnamed juce/${file%/*}/";; esac
  done <<< "$third_party"
  [ -z "$unnamed" ] || fail "the copyright file has no paragraph of its own for files the binaries are compiled from in:$(tr ' ' '\n' <<< "$unnamed" | sort -u | tr '\n' ' ')"
fi
while read -r pattern; do
  case "$pattern" in juce/*) path="${pattern#juce/}"; [ -e "$juce_dir/${path%\*}" ] || fail "the copyright file names $pattern, which JUCE's tree lacks";; esac
done <<< "$patterns"
patch_dir="$(cd "$(dirname "$0")/../../scripts/juce-patches" && pwd)"
while read -r patched; do
  grep -qxF "juce/$patched" <<< "$patterns" || fail "the copyright file does not name juce/$patched, which our patches change"
done <<< "$(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$patch_dir"/*.patch | sort -u)"

export LV2_PATH="$root/usr/lib/lv2"
grep -qx "urn:larkspur:vesper-comp" <<< "$(lv2ls)" || fail "lv2ls does not find the packaged LV2"
grep -q "Name: *Vesper Comp" <<< "$(lv2info urn:larkspur:vesper-comp)" || fail "lv2info does not show the packaged LV2"

VESPER_VST3_BUNDLE="$root/usr/lib/vst3/Vesper Comp.vst3" VESPER_LV2_FOLDER="$root/usr/lib/lv2" \
  "$host_tests" --gtest_brief=1 > "$scratch/hosts.log" 2>&1 || { tail -30 "$scratch/hosts.log"; fail "the host test fails on the packaged bundles"; }

"$root/usr/bin/vesper-render" --quiet --demo "$scratch/packaged.wav" || fail "the packaged vesper-render fails"
"$build/tools/render/vesper-render" --quiet --demo "$scratch/built.wav"
cmp -s "$scratch/packaged.wav" "$scratch/built.wav" || fail "the packaged vesper-render renders differently"

# The manual page covers every option --help lists.
manual="$(zcat "$root/usr/share/man/man1/vesper-render.1.gz" | sed 's/\\-/-/g')"
for option in $("$root/usr/bin/vesper-render" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$option" <<< "$manual" || fail "the manual page does not mention $option"
done

[ "$status" -eq 0 ] && echo "ok: the package installs the plug-in where hosts look, and it loads from there"
exit "$status"
