#!/usr/bin/env bash
# Tests the Python and C# bindings and the reference manual against a build
# folder (default build/, configured with Doxygen installed): the generated
# parts against their table and the table against the board's vocabulary, mypy --strict and pytest, the package installed
# by pip into a fresh virtual environment and its example run there, the C#
# binding built with mcs and tested under mono, the .nuspec's file list, and
# the manual built with warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# Debian's Python, whose setuptools, pytest and mypy these are.
python=/usr/bin/python3

"$root/scripts/install-deps.sh" python3-pytest mypy python3-venv python3-wheel-whl \
  mono-mcs mono-runtime libmono-system-core4.0-cil doxygen
grep -q '^VRX4620_DOCS:BOOL=ON' "$build/CMakeCache.txt" ||
  { echo "test-bindings: configure $build with Doxygen installed and -DVRX4620_DOCS=ON" >&2; exit 1; }
ninja -C "$build" VRX4620 vrx4620-sim docs vrx4620_vocabulary_file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The library's trace of every test here, Python's and C#'s, in a file of
# the build folder's, made afresh each run.
export VRX4620_BUILD_DIR=$build VRX4620_TRACE=$build/test-traces/bindings.log
mkdir -p "${VRX4620_TRACE%/*}"
: >"$VRX4620_TRACE"

echo "== bindings: generated parts, and the table against the board's vocabulary"
"$python" "$root/bindings/generate.py" --check --check-vocabulary "$build/DLL_source/vocabulary/vocabulary.json"

echo "== Python: mypy --strict and pytest"
(cd "$root/bindings/python" && MYPYPATH=$root/bindings mypy --strict --cache-dir "$work/mypy" vrx4620 tests)
(cd "$root/bindings/python" && "$python" -m pytest -q -p no:cacheprovider)

echo "== Python: pip install into a fresh virtual environment"
# Debian's venv brings pip and setuptools but not wheel, which setuptools
# needs to build: python3-wheel-whl has it. A copy keeps pip's build files out of the tree.
"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index /usr/share/python-wheels/wheel-*.whl
cp -r "$root/bindings/python" "$work/source"
"$work/venv/bin/pip" install -q --no-index --no-build-isolation "$work/source"
(cd "$root/bindings/python" && VRX4620_EXAMPLE_PYTHON=$work/venv/bin/python \
  "$python" -m pytest -q -p no:cacheprovider tests/test_example.py)

echo "== C#: mcs and mono"
dotnet=$root/bindings/dotnet
mcs -warnaserror -target:library -doc:"$work/Vrx4620.xml" -out:"$work/Vrx4620.dll" "$dotnet"/Vrx4620/*.cs
cp "$dotnet/Vrx4620/Vrx4620.dll.config" "$work/"
mcs -warnaserror -r:"$work/Vrx4620.dll" -out:"$work/BoardStatus.exe" "$dotnet/examples/BoardStatus.cs"
mcs -warnaserror -r:"$work/Vrx4620.dll" -r:System.Core.dll -out:"$work/BoardTests.exe" "$dotnet/tests/BoardTests.cs"
LD_LIBRARY_PATH=$build/DLL_source/VRX4620 mono "$work/BoardTests.exe" "$build/sim/vrx4620-sim" \
  "$root/DLL_source/VRX4620/VRX4620.h"

echo "== C#: the NuGet package's files"
"$python" - "$dotnet/Vrx4620.nuspec" <<'PY'
import sys
import xml.etree.ElementTree as tree

files = tree.parse(sys.argv[1]).getroot().find("{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}files")
entries = {(f.get("src"), f.get("target")) for f in files}
expected = {
    ("$bin$/Vrx4620.dll", "lib/net45"), ("$bin$/Vrx4620.xml", "lib/net45"),
    ("Vrx4620/Vrx4620.dll.config", "lib/net45"),
    ("$win_x86$/VRX4620.dll", "runtimes/win-x86/native"), ("$win_x64$/VRX4620.dll", "runtimes/win-x64/native"),
    ("$linux_x64$/libVRX4620.so", "runtimes/linux-x64/native"),
}
sys.exit(0 if entries == expected else f"the .nuspec packs {sorted(entries)}, not {sorted(expected)}")
PY

echo "== the reference manual"
for export in $(sed -n 's/^VRX4620_API [a-z]* \([A-Za-z_]*\)(.*/\1/p' "$root/DLL_source/VRX4620/VRX4620.h"); do
  grep -q "</span>$export()</h2>" "$build/docs/html/VRX4620_8h.html" || { echo "the manual has no entry for $export"; exit 1; }
done
echo "== bindings and manual: all passed"
