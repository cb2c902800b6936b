#!/usr/bin/env bash
# metadata_changes_test.sh BUNDLE: the bundle's metadata is the released
# bundle's (tests/lv2/released: what hosts have saved sessions and presets
# against) with exactly the changes in released/changes.diff, nothing more:
# every port keeps its index, symbol, name, range, default and properties.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle="$1"
actual="$(for f in manifest dsp ui; do
  diff -u --label "released/$f.ttl" --label "built/$f.ttl" "$here/released/$f.ttl" "$bundle/$f.ttl"
done)"
if ! diff <(cat "$here/released/changes.diff") <(printf '%s\n' "$actual") > /dev/null; then
  echo "FAIL: the metadata's changes from the released bundle are not the expected ones:"
  diff <(cat "$here/released/changes.diff") <(printf '%s\n' "$actual")
  exit 1
fi
echo "LV2 metadata: the released bundle's, with $(grep -c '^[+-][^+-]' "$here/released/changes.diff") expected lines changed"
