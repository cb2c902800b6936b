# Shared by the project's scripts: paths and the configure step.
# shellcheck shell=bash disable=SC2034  # JOBS and OS are for the scripts that source this
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${VESPER_JOBS:-2}"
OS="$(uname -s)"  # Linux or Darwin

# configure BUILD_DIR [cmake options...]: configures once, then only when asked
# for different options; later runs just build incrementally.
configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ] || [ "$*" != "$(cat "$dir/.vesper-options" 2>/dev/null)" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" || return 1
    printf '%s' "$*" > "$dir/.vesper-options"
  fi
}
