#!/usr/bin/env bash
# Makes the Windows release: VRX4620-VERSION-win32.zip and
# VRX4620-VERSION-win64.zip in OUT_DIR (default BUILD_ROOT/dist), each holding
# the DLL, its MinGW import library, the .def file to make a Visual C++ one,
# the header, the licence notice and the README for Windows developers, in a
# folder of the zip's name. Builds the DLLs first when needed (BUILD_ROOT as
# for build-windows.sh), then lists each zip and checks what it holds.
# usage: package-windows.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=${BUILD_ROOT:-$root}
out=${1:-$builds/dist}

"$root/scripts/install-deps.sh" cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix zip unzip

# What every zip holds, below its folder.
contents=(LICENSE.txt README.txt VRX4620.def VRX4620.dll VRX4620.h libVRX4620.dll.a)

# arch, zip name suffix, width, lib /machine
package() {
  local arch=$1 suffix=$2 width=$3 machine=$4
  local build=$builds/build-windows-$arch
  [ -f "$build/DLL_source/VRX4620/VRX4620.dll" ] || "$root/scripts/build-windows.sh" "$arch"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  local name=VRX4620-$version-$suffix
  local stage=$work/$name
  mkdir -p "$stage"
  cp "$build/DLL_source/VRX4620/VRX4620.dll" "$build/DLL_source/VRX4620/libVRX4620.dll.a" \
    "$root/DLL_source/VRX4620/VRX4620.h" "$stage/"
  # The export list the DLL was linked with, made by the build.
  cp "$build/DLL_source/VRX4620/VRX4620.def" "$stage/"
  cp "$root/docs/windows/LICENSE.txt" "$stage/"
  sed -e "s/@VERSION@/$version/g" -e "s/@WIDTH@/$width/g" -e "s/@MACHINE@/$machine/g" \
    "$root/docs/windows/README.txt" >"$stage/README.txt"
  rm -f "$out/$name.zip"
  (cd "$work" && zip -q -X -r "$out/$name.zip" "$name")
  check "$out/$name.zip" "$name" "$arch" "$machine"
}

# zip, its folder, arch, machine: the listing is exactly the contents, and
# what was packed is what was built and what the README tells.
check() {
  local zip=$1 name=$2 arch=$3 machine=$4
  echo "== $zip"
  unzip -l "$zip"
  local listed expected
  listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
  expected=$(printf "$name/%s\n" "${contents[@]}" | sort)
  if [ "$listed" != "$expected" ]; then
    echo "$zip holds other files than expected:" >&2
    diff <(echo "$expected") <(echo "$listed") >&2 || true
    exit 1
  fi
  local unpacked=$work/check-$name
  unzip -q "$zip" -d "$unpacked"
  local files=$unpacked/$name
  "$root/scripts/check-windows-exports.sh" "$arch-w64-mingw32-objdump" "$files/VRX4620.dll"
  local format
  format=$("$arch-w64-mingw32-objdump" -f "$files/VRX4620.dll" | sed -n 's/.*file format //p')
  case "$arch:$format" in
    i686:pei-i386 | x86_64:pei-x86-64) ;;
    *) echo "$zip: VRX4620.dll is $format, not for $arch" >&2; exit 1 ;;
  esac
  diff <(sed -n 's/^[[:space:]]\+\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*$/\1/p' "$files/VRX4620.def" | sort) \
    <(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$root/DLL_source/VRX4620/exports.txt" | sort) >/dev/null ||
    { echo "$zip: VRX4620.def does not list the exports" >&2; exit 1; }
  cmp -s "$files/VRX4620.h" "$root/DLL_source/VRX4620/VRX4620.h" ||
    { echo "$zip: VRX4620.h is not the library's header" >&2; exit 1; }
  if ! grep -q "/machine:$machine " "$files/README.txt" || grep -q '@[A-Z]*@' "$files/README.txt"; then
    echo "$zip: README.txt does not tell this width's import library" >&2
    exit 1
  fi
  echo "$zip: the $(wc -l <<<"$expected") files, checked"
}

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/vrx4620-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
package i686 win32 32-bit x86
package x86_64 win64 64-bit x64
