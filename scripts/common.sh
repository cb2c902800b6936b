# Shared by the project's scripts: paths and the configure step.
# shellcheck shell=bash disable=SC2034  # JOBS and OS are for the scripts that source this
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${VESPER_JOBS:-2}"
OS="$(uname -s)"  # Linux or Darwin

# ccache hashes paths under the project folder relative to it, so a fresh
# clone elsewhere (as CI makes) finds what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# The sanitized builds carry debug information, for which ccache would hash
# the build folder too and miss every object a clone elsewhere compiled; their
# debug information then names the folder that compiled them first.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# configure BUILD_DIR [cmake options...]: configures once, then only when asked
# for different options; later runs just build incrementally.
configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ] || [ "$*" != "$(cat "$dir/.vesper-options" 2>/dev/null)" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" || return 1
    printf '%s' "$*" > "$dir/.vesper-options"
  fi
}
