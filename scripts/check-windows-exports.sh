#!/usr/bin/env bash
# Checks that a VRX4620.dll exports exactly the names in
# DLL_source/VRX4620/exports.txt, undecorated (no leading underscore, no @n of
# __stdcall), and nothing else.
# usage: check-windows-exports.sh OBJDUMP VRX4620.dll
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
objdump=$1 dll=$2

# The rows of the name table: "[ n] Name" (ordinal, then the name).
exported=$("$objdump" -p "$dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
expected=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$root/DLL_source/VRX4620/exports.txt" | sort)
if [ "$exported" != "$expected" ]; then
  echo "$dll: the exports differ from DLL_source/VRX4620/exports.txt:" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi
echo "$dll: the $(wc -l <<<"$exported") exports, undecorated"
