#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR), warnings as errors; extra
# arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DVRX4620_WERROR=ON "$@" >/dev/null
ninja -C "$build"
