#!/usr/bin/env bash
# exported_symbols_test.sh VST3_SO LV2_DSP_SO LV2_UI_SO: each plug-in binary
# exports its entry points and nothing else (the linker's own section markers
# aside).
set -uo pipefail
status=0

check() {
  local binary="$1"; shift
  local expected actual
  expected="$(printf '%s\n' "$@" | sort)"
  actual="$(nm -D --defined-only "$binary" | awk '{print $3}' \
            | grep -vxE '__bss_start|_edata|_end|_init|_fini' | sort)"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $(basename "$binary") exports:"
    diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/  &/p'
    status=1
  else
    echo "$(basename "$binary"): $(echo "$actual" | tr '\n' ' ')"
  fi
}

check "$1" GetPluginFactory ModuleEntry ModuleExit
check "$2" lv2_descriptor
check "$3" lv2ui_descriptor
exit "$status"
