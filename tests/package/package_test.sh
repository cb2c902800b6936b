#!/usr/bin/env bash
# package_test.sh BUILD_DIR HOST_TESTS: makes the Debian package of BUILD_DIR
# with CPack and checks it without installing anything on the machine:
# lintian finds no error; unpacked into a scratch folder, it holds the LV2 and
# VST3 bundles where Linux hosts look, the programs, desktop entry, icon and
# manual page; lv2ls and lv2info find the LV2 there by LV2_PATH; the host test
# loads both bundles from there; the packaged vesper-render renders what the
# build's does.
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
for file in "usr/lib/lv2/Vesper Comp.lv2/manifest.ttl" "usr/lib/lv2/Vesper Comp.lv2/libVesper Comp.so" \
            "usr/lib/vst3/Vesper Comp.vst3/Contents/$vst3_binary_dir/Vesper Comp.so" \
            usr/bin/vesper-comp usr/bin/vesper-render usr/share/applications/vesper-comp.desktop \
            usr/share/icons/hicolor/256x256/apps/vesper-comp.png usr/share/man/man1/vesper-render.1.gz \
            usr/share/man/man1/vesper-comp.1.gz usr/share/doc/vesper-comp/changelog.gz \
            usr/share/doc/vesper-comp/copyright; do
  [ -e "$root/$file" ] || fail "the package holds no /$file"
done
[ -x "$root/usr/bin/vesper-comp" ] && [ -x "$root/usr/bin/vesper-render" ] || fail "the programs are not executable"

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
