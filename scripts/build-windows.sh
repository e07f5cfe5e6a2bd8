#!/usr/bin/env bash
# Builds VRX4620.dll for one Windows width with mingw-w64 in
# BUILD_ROOT/build-windows-ARCH (default: the source tree) and checks its
# exports; a built folder is only brought up to date.
# usage: build-windows.sh i686|x86_64 [CMAKE_ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=${BUILD_ROOT:-$root}
arch=$1; shift

echo "== build-windows-$arch"
cmake -S "$root" -B "$builds/build-windows-$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" -DVRX4620_WERROR=ON \
  -DVRX4620_TESTS=OFF -DVRX4620_BENCH=OFF -DVRX4620_UTILITY=OFF "$@" >/dev/null
ninja -C "$builds/build-windows-$arch"
"$root/scripts/check-windows-exports.sh" "$arch-w64-mingw32-objdump" \
  "$builds/build-windows-$arch/DLL_source/VRX4620/VRX4620.dll"
