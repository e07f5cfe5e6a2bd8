#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz_*.cpp) with clang (AddressSanitizer and
# UBSan; LeakSanitizer on) and runs each for a number of seconds: the first
# argument, else FUZZ_SECONDS, else 20. FUZZ_PARALLEL targets (default 2, one
# a core of a small machine) run at once. The build goes to BUILD_DIR
# (default build-fuzz at the top of the tree), each target's output to
# $BUILD_DIR/fuzz-logs/TARGET.log, printed once it ends.
# Exits non-zero when a target crashes, leaks or hangs; the input that did
# it is left in $BUILD_DIR/fuzz-artifacts.
set -euo pipefail

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$fuzz_dir")
seconds=${1:-${FUZZ_SECONDS:-20}}
parallel=${FUZZ_PARALLEL:-2}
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

artifacts="$build_dir/fuzz-artifacts"
logs="$build_dir/fuzz-logs"
mkdir -p "$artifacts" "$logs"

# One target's run; its log says how many inputs it ran. An input that takes
# longer than 10 s is a hang.
run_target() {
  local target=$1
  # New inputs go to a working corpus; the seeds in the tree stay as they are.
  local work="$build_dir/fuzz-corpus/$target"
  mkdir -p "$work"
  # shellcheck disable=SC2046
  "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" $(target_options "$target") \
    "$work" "$fuzz_dir/corpus/$target" >"$logs/$target.log" 2>&1
}

# Waits for the target started first of those still running and reports it.
declare -a running=()
status=0
report_first() {
  local target=${running[0]%%:*} pid=${running[0]#*:}
  running=("${running[@]:1}")
  if wait "$pid"; then
    echo "== $target: $(grep -m1 '^stat::number_of_executed_units' "$logs/$target.log" | tr -dc '0-9') inputs in $seconds s"
  else
    cat "$logs/$target.log"
    echo "== $target FAILED; reproducer in $artifacts" >&2
    status=1
  fi
}

for source in "$fuzz_dir"/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  ((${#running[@]} < parallel)) || report_first
  run_target "$target" &
  running+=("$target:$!")
done
while ((${#running[@]} > 0)); do report_first; done
exit "$status"
