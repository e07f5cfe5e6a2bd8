#!/usr/bin/env bash
# Builds everything, starts the simulated board and runs a vrx4620ctl command
# against it (default: info). Example: scripts/run.sh status
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null

coproc SIM { exec "$build/sim/vrx4620-sim" --quiet </dev/null; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
read -r port <&"${SIM[0]}"
echo "simulated board on $port"

if (($#)); then
  "$build/tools/vrx4620ctl/vrx4620ctl" --port "$port" "$@"
else
  "$build/tools/vrx4620ctl/vrx4620ctl" --port "$port" info
fi
