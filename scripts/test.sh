#!/usr/bin/env bash
# Builds and runs every test as a row of named stages: the whole suite under
# AddressSanitizer + UBSan, the threaded tests under ThreadSanitizer, the
# plain optimised build's tests, the Python and C# bindings and the reference
# manual, the fuzzers for a short while, a clang build, the Windows DLLs under
# Wine, and what users install (the installed tree and the Debian packages,
# with the examples built against them). Warnings are errors in every build. --quick runs only the plain build's tests.
#
# Each configuration is built once, by one stage at a time with both cores;
# a test stage that mostly waits (on the pseudo-terminals' time-outs) runs
# beside the builds that follow it. Every stage writes its output to
# build-logs/NAME.log (or $TEST_LOGS), which is printed whole when the stage
# fails. The run ends with a table of the stages' times and results, then one
# line: "N passed, N failed", counting each ctest test and each other stage.
# Nothing is kept from an earlier run but the build folders' own incremental
# state, which a fresh clone does not have.
#
# Adding a stage is one line in the plan at the bottom:
#   stage NAME COMMAND...    runs COMMAND (a function here or a script) and waits for it
#   beside NAME COMMAND...   starts COMMAND and goes on with the next line
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
logs=${TEST_LOGS:-$root/build-logs}
rm -rf "$logs"
mkdir -p "$logs"

# ---- the stages' commands

configure() {
  local folder=$1; shift
  cmake -S "$root" -B "$root/$folder" -G Ninja -DVRX4620_WERROR=ON "$@"
}
ctest_in() {
  local folder=$1; shift
  (cd "$root/$folder" && ctest --output-on-failure -j2 "$@")
}
# The sanitizers' builds: -O1, as the sanitizers' authors advise, and line
# tables only, which is all a report's stack needs; both compile in about half
# the time of the optimised build's -O2 -g.
sanitized() {
  local flags="-O1 -g1 -DNDEBUG"
  configure "$@" -DVRX4620_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags"
}
# The stages run where "set -e" does not hold, hence the "&&".
build_asan() {
  sanitized build-asan -DVRX4620_SANITIZER=address && ninja -C "$root/build-asan"
}
# Every program labelled "threaded", and only those.
build_tsan() {
  sanitized build-tsan -DVRX4620_SANITIZER=thread && ninja -C "$root/build-tsan" threaded_tests
}
# Optimised as users build it; the installation check installs this one.
build_release() {
  configure build -DCMAKE_BUILD_TYPE=Release && ninja -C "$root/build"
}
# Only compiled: the other builds run the tests with GCC.
build_clang() {
  CC=clang CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=Release -DVRX4620_TESTS=OFF -DVRX4620_BENCH=OFF &&
    ninja -C "$root/build-clang"
}
fuzz() { FUZZ_SECONDS=${FUZZ_SECONDS:-20} BUILD_DIR="$root/build-fuzz" "$root/fuzz/run.sh"; }

# ---- running stages

declare -A started_at ended_at status
order=()
running=()  # stages started beside others and not yet reported
failed=0
# Stages beside others at most at once; one more waits for the first to end.
max_beside=2

seconds_now() { date +%s; }
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# Runs a stage's command in a child of its own, at the given niceness, with
# its output in its log; the result file says how and when it ended.
run_logged() {
  local name=$1 niceness=$2; shift 2
  local rc=0
  (
    renice -n "$niceness" -p "$BASHPID" >/dev/null
    "$@"
  ) >"$logs/$name.log" 2>&1 </dev/null || rc=$?
  echo "$rc $(seconds_now)" >"$logs/$name.result"
}

report() {
  local name=$1 rc ended
  read -r rc ended <"$logs/$name.result"
  ended_at[$name]=$ended
  status[$name]=$rc
  local took
  took=$(clock $((ended - started_at[$name])))
  if [ "$rc" -eq 0 ]; then
    echo "== $name passed ($took)"
  else
    failed=1
    echo "== $name FAILED ($took, exit status $rc); its output, $logs/$name.log:"
    cat "$logs/$name.log"
    echo "== end of $name's output"
  fi
}

# Reports the stages beside others that have ended; with an argument, waits
# until at most that many still run.
reap() {
  local limit=${1:-}
  while :; do
    local still=() name
    for name in "${running[@]}"; do
      if [ -e "$logs/$name.result" ]; then report "$name"; else still+=("$name"); fi
    done
    running=("${still[@]}")
    if [ -z "$limit" ] || ((${#running[@]} <= limit)); then return; fi
    wait -n 2>/dev/null || sleep 1
  done
}

begin() {
  order+=("$1")
  started_at[$1]=$(seconds_now)
  echo "== $1 $2"
}

# The builds yield to the tests beside them, which wait on time-outs.
stage() {
  local name=$1; shift
  reap
  begin "$name" "started"
  run_logged "$name" 10 "$@"
  report "$name"
}

beside() {
  local name=$1; shift
  reap $((max_beside - 1))
  begin "$name" "started beside the next stages"
  run_logged "$name" 0 "$@" &
  running+=("$name")
}

# "FAILED TOTAL" from ctest's closing line ("100% tests passed, 0 tests
# failed out of 57"), when the stage ran ctest.
ctest_counts() {
  sed -n 's/.* tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$logs/$1.log" | tail -n 1
}

finish() {
  reap 0
  local name passed=0 failures=0 total=$(($(seconds_now) - run_started))
  echo
  printf '%-16s %8s %8s  %s\n' stage start time result
  for name in "${order[@]}"; do
    local result tests_failed=0 tests=0
    read -r tests_failed tests <<<"$(ctest_counts "$name")" || true
    passed=$((passed + tests - tests_failed))
    failures=$((failures + tests_failed))
    if [ "${status[$name]}" -eq 0 ]; then
      result=passed
      ((tests)) && result+=" ($tests tests)"
      ((tests)) || passed=$((passed + 1))
    else
      result=FAILED
      ((tests)) && result+=" ($tests_failed of $tests tests)"
      # A stage that failed without a failed test counts as one failure.
      ((tests_failed)) || failures=$((failures + 1))
    fi
    printf '%-16s %8s %8s  %s\n' "$name" "$(clock $((started_at[$name] - run_started)))" \
      "$(clock $((ended_at[$name] - started_at[$name])))" "$result"
  done
  printf '%-16s %8s %8s\n' "the whole run" "" "$(clock "$total")"
  echo "$passed passed, $failures failed"
  exit "$failed"
}

run_started=$(seconds_now)

# ---- the plan
stage deps "$root/scripts/install-deps.sh" test
((!failed)) || finish
if ((quick)); then
  stage build build_release
  stage test ctest_in build
  finish
fi
stage build-asan build_asan
beside test-asan ctest_in build-asan
stage build-tsan build_tsan
beside test-tsan ctest_in build-tsan -L threaded
stage build build_release
beside test ctest_in build
beside bindings "$root/scripts/test-bindings.sh" "$root/build"
stage clang build_clang
stage fuzz fuzz
# VRX4620.dll for both Windows widths, the 64-bit one tested under Wine
# against the plain build's simulated board. Nothing runs beside it: its
# round trip under Wine is held against Linux's, which a busy core would skew.
reap 0
stage windows env VRX4620_SIM="$root/build/sim/vrx4620-sim" "$root/scripts/test-windows.sh"
stage check-install "$root/scripts/check-install.sh" "$root/build"
finish
