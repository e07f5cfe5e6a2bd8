#!/usr/bin/env bash
# Builds VRX4620.dll for 32- and 64-bit Windows with mingw-w64, checks the
# exports of both, and runs the 64-bit one's test program under Wine against
# the simulated board: COM5 of a private Wine prefix is a symbolic link to the
# board's pseudo-terminal, and the board's console reads from a FIFO the test
# program writes to. The 32-bit DLL is built and checked but not run (this
# kernel runs no 32-bit programs). The build folders are made in BUILD_ROOT
# (default: the source tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=${BUILD_ROOT:-$root}

"$root/scripts/install-deps.sh" cmake ninja-build g++ g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  googletest wine wine64

windows_build() {
  local arch=$1; shift
  echo "== build-windows-$arch"
  cmake -S "$root" -B "$builds/build-windows-$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" -DVRX4620_WERROR=ON \
    -DVRX4620_TESTS=OFF -DVRX4620_BENCH=OFF -DVRX4620_UTILITY=OFF "$@" >/dev/null
  ninja -C "$builds/build-windows-$arch"
  "$root/scripts/check-windows-exports.sh" "$arch-w64-mingw32-objdump" \
    "$builds/build-windows-$arch/DLL_source/VRX4620/VRX4620.dll"
}
windows_build i686
windows_build x86_64 -DVRX4620_WINE_TESTS=ON

# The simulated board, a Linux program: the one VRX4620_SIM names (scripts/test.sh
# passes its plain build's), else one built here.
sim=${VRX4620_SIM:-}
if [ -z "$sim" ]; then
  echo "== build-windows-sim"
  cmake -S "$root" -B "$builds/build-windows-sim" -G Ninja -DVRX4620_WERROR=ON -DVRX4620_TESTS=OFF \
    -DVRX4620_BENCH=OFF -DVRX4620_UTILITY=OFF >/dev/null
  ninja -C "$builds/build-windows-sim" vrx4620-sim
  sim=$builds/build-windows-sim/sim/vrx4620-sim
fi

work=$(mktemp -d /tmp/vrx4620-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -CONT "$sim_pid" 2>/dev/null || true
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Wine prefix $WINEPREFIX"
# wineboot complains that the 32-bit half is missing; the 64-bit prefix is
# complete all the same.
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }

# The board's console stays open while this script holds the FIFO's writing
# end; the test program adds its commands through Z:, Wine's view of /.
mkfifo "$work/console"
"$sim" --link "$work/board" --no-drift --quiet \
  <"$work/console" >"$work/sim.log" 2>&1 &
sim_pid=$!
exec 3>"$work/console"
for _ in $(seq 100); do [ -e "$work/board" ] && break; sleep 0.1; done
[ -e "$work/board" ] || { echo "the simulated board did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
ln -s "$work/board" "$WINEPREFIX/dosdevices/com5"

tests=$builds/build-windows-x86_64/tests/windows
cp "$builds/build-windows-x86_64/DLL_source/VRX4620/VRX4620.dll" "$tests/"
wine=$(command -v wine64 || command -v wine)
run_tests() { VRX4620_SIM_CONSOLE="Z:${work//\//\\}\\console" "$wine" "$tests/vrx4620_wine_tests.exe" "$@"; }

echo "== under Wine: the board answering"
run_tests --gtest_filter='-SilentBoard.*:NoPort.*'
echo "== under Wine: the board silent"
kill -STOP "$sim_pid"
run_tests --gtest_filter='SilentBoard.*'
kill -CONT "$sim_pid"
echo "== under Wine: no COM5"
rm "$WINEPREFIX/dosdevices/com5"
run_tests --gtest_filter='NoPort.*'
exec 3>&-
