#!/bin/sh
# Builds the libFuzzer targets (fuzz_*.cpp) with clang (AddressSanitizer and UBSan) and runs
# each for a number of seconds: the first argument, else FUZZ_SECONDS, else 20.
# The build goes to BUILD_DIR (default build-fuzz at the top of the tree).
# Exits non-zero when a target crashes; the crashing input is left in
# $BUILD_DIR/fuzz-artifacts.
set -eu

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$fuzz_dir")
seconds=${1:-${FUZZ_SECONDS:-20}}
build_dir=${BUILD_DIR:-$source_dir/build-fuzz}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DVRX4620_FUZZ=ON -DVRX4620_SANITIZER=address -DVRX4620_WERROR=ON
cmake --build "$build_dir" --target fuzz_targets -- -j2

# Options of each target beyond the common ones: a table may be up to 64000
# bytes, and the interesting ones end near that limit.
target_options() {
  case "$1" in
    fuzz_smbios) echo "-max_len=65536" ;;
    *) echo "" ;;
  esac
}

status=0
for source in "$fuzz_dir"/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  # New inputs go to a working corpus; the seeds in the tree stay as they are.
  work="$build_dir/fuzz-corpus/$target"
  artifacts="$build_dir/fuzz-artifacts"
  mkdir -p "$work" "$artifacts"
  echo "== $target: $seconds s"
  # shellcheck disable=SC2046
  if ! "$build_dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" $(target_options "$target") \
      "$work" "$fuzz_dir/corpus/$target"; then
    echo "== $target FAILED; reproducer in $artifacts" >&2
    status=1
  fi
done
exit "$status"
