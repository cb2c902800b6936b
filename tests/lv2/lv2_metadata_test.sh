#!/usr/bin/env bash
# lv2_metadata_test.sh BUNDLE: checks the LV2 bundle's metadata with Debian's
# LV2 tools, as an LV2 host sees it: the plug-in is listed, has its name and
# its four audio ports, and sord_validate finds no error in the .ttl files
# beyond the known quirks of JUCE's metadata generator listed below.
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

# lv2_validate cannot take paths with spaces; copy the files out first.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$bundle"/*.ttl "$work/"
report="$(lv2_validate "$work"/*.ttl 2>&1)"

# doap:maintainer and doap:release belong to a doap:Project, but typing the
# plug-in doap:Project makes lilv hosts show that class ("Project", in the
# user's language) as its category instead of lv2:CompressorPlugin; those two
# properties stay on the plug-in as LV2 plug-ins commonly carry them. The build
# corrects JUCE's other slips (cmake/FixLv2Metadata.cmake).
known='doap#Project'
unexpected="$(grep -A4 "^error" <<< "$report" | awk -v known="$known" '
  /^error/ { if (block != "" && block !~ known) print block; block = $0; next }
  /^--/    { next }
  { block = block "\n" $0 }
  END { if (block != "" && block !~ known) print block }')"
if [ -n "$unexpected" ]; then
  fail "sord_validate reports errors:"
  echo "$unexpected"
fi
echo "$(grep -c "^error" <<< "$report") known generator quirks; $(tail -n 1 <<< "$report")"

[ "$status" -eq 0 ] && echo "LV2 metadata OK"
exit "$status"
