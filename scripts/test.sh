#!/usr/bin/env bash
# Builds and runs every test: the plain build, then (unless --quick) the whole
# suite under AddressSanitizer + UBSan, the threaded tests under
# ThreadSanitizer, the fuzzers for a short while, a clang build, and what users
# install: the installed tree and the Debian packages, with the examples built
# against them. Warnings are errors in every build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$root/scripts/install-deps.sh"

# folder, ninja targets ("" for all), ctest arguments..., -- cmake arguments...
configure_and_test() {
  local folder=$1 targets=$2; shift 2
  local ctest_args=()
  while (($#)) && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  (($#)) && shift
  echo "== $folder"
  cmake -S "$root" -B "$root/$folder" -G Ninja -DVRX4620_WERROR=ON "$@" >/dev/null
  # shellcheck disable=SC2086
  ninja -C "$root/$folder" $targets
  (cd "$root/$folder" && ctest --output-on-failure -j2 "${ctest_args[@]}")
}

if ((!quick)); then
  configure_and_test build-asan "" -- -DVRX4620_SANITIZER=address -DVRX4620_BENCH=OFF
  # Every program labelled "threaded", and only those.
  configure_and_test build-tsan threaded_tests -L threaded -- -DVRX4620_SANITIZER=thread -DVRX4620_BENCH=OFF
  FUZZ_SECONDS=${FUZZ_SECONDS:-20} BUILD_DIR="$root/build-fuzz" "$root/fuzz/run.sh"
fi
if ((!quick)); then
  # Only compiled: the other builds run the tests with GCC.
  echo "== build-clang"
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-clang" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVRX4620_WERROR=ON -DVRX4620_TESTS=OFF -DVRX4620_BENCH=OFF >/dev/null
  ninja -C "$root/build-clang"
fi
# VRX4620.dll for both Windows widths, the 64-bit one tested under Wine.
((quick)) || "$root/scripts/test-windows.sh"
# Optimised as users build it; its closing line is the plain suite's summary,
# unless the installation check follows.
configure_and_test build "" -- -DCMAKE_BUILD_TYPE=Release
((quick)) || "$root/scripts/check-install.sh" "$root/build"
