#!/usr/bin/env bash
# lv2_metadata_test.sh BUNDLE: checks the LV2 bundle's metadata with Debian's
# LV2 tools, as an LV2 host sees it: the plug-in is listed, has its name and
# its four audio ports, and sord_validate finds no error in the .ttl files.
set -uo pipefail
bundle="$(cd "$1" && pwd)"
uri="urn:larkspur:vesper-comp"
status=0
fail() { echo "FAIL: $*"; status=1; }

export LV2_PATH="$(dirname "$bundle")"
lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"

info="$(lv2info "$uri" 2>&1)"
grep -q "Name: *Vesper Comp" <<< "$info" || fail "lv2info shows no name 'Vesper Comp'"
[ "$(grep -c "lv2core#AudioPort" <<< "$info")" -eq 4 ] || fail "lv2info does not show 4 audio ports"
grep -q "Has latency: *yes" <<< "$info" || fail "lv2info shows no latency port"

# lv2_validate splits its arguments at spaces; the files are copied out of
# the bundle (whose name has one) and given one by one.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$bundle"/*.ttl "$work/"
report="$(lv2_validate "$work"/*.ttl 2>&1)"
errors="$(grep -c "^error" <<< "$report")"
if [ "$errors" -ne 0 ]; then
  fail "sord_validate reports $errors errors:"
  grep -A4 "^error" <<< "$report"
fi
grep -q "^Found 0 errors" <<< "$report" || fail "lv2_validate did not report its check: $(tail -n 1 <<< "$report")"

# What the metadata says of the plug-in's origin: its licence, and no empty
# links (an empty <> resolves to the metadata file itself).
grep -q "doap:license <http://spdx.org/licenses/AGPL-3.0-or-later>" "$bundle/dsp.ttl" || fail "dsp.ttl names no licence"
if grep -n "<>" "$bundle"/*.ttl; then fail "the metadata holds empty links"; fi

[ "$status" -eq 0 ] && echo "LV2 metadata OK: $(tail -n 1 <<< "$report")"
exit "$status"
