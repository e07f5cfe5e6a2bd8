#!/usr/bin/env bash
# Builds and renders the utility's pages against the simulated board on Qt's
# offscreen platform into docs/images/, the README's pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
mkdir -p "$root/docs/images"
"$build/tests/utility/vrx4620_utility_screenshots" "$root/docs/images" 2>/dev/null
echo "written: docs/images/utility-*.png"
