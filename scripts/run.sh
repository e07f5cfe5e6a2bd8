#!/usr/bin/env bash
# Builds everything, starts the simulated board and runs the VRX4620 utility
# against it, or with "ctl" a vrx4620ctl command (default: info).
# Examples: scripts/run.sh; scripts/run.sh ctl status
# Without a display ($DISPLAY or $WAYLAND_DISPLAY) the utility is served over
# VNC on 127.0.0.1 only ($VNC_GEOMETRY, default 1280x800); the script prints
# how to reach it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
app=$build/SampleCode/VRX4620_Utility/VRX4620_Utility

mode=utility
if (($#)); then
  if [ "$1" != ctl ]; then
    echo "usage: $0 [ctl [vrx4620ctl arguments...]]" >&2
    exit 2
  fi
  mode=ctl
  shift
fi

# The build's output is shown only when it fails.
if ! build_log=$("$root/scripts/build.sh"); then
  printf '%s\n' "$build_log" >&2
  exit 1
fi
if [ "$mode" = utility ] && [ ! -x "$app" ]; then
  echo "$app was not built (is qt6-base-dev installed?)" >&2
  exit 1
fi

# Everything started here is stopped in reverse order on the way out; tmp
# (mode 700) holds the VNC password, the X cookie and the Xvnc log.
pids=()
tmp=
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [ -n "$tmp" ]; then rm -rf "$tmp"; fi
}
trap cleanup EXIT
# Exiting from a signal trap runs the EXIT trap, so Ctrl-C also cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

coproc SIM { exec "$build/sim/vrx4620-sim" --quiet </dev/null; }
pids+=("$SIM_PID")
read -r port <&"${SIM[0]}"
echo "simulated board on $port"

if [ "$mode" = ctl ]; then
  (($#)) || set -- info
  "$build/tools/vrx4620ctl/vrx4620ctl" --port "$port" "$@"
  exit
fi

# Starts Xvnc on the first free display from :1 on, listening on 127.0.0.1
# only, and sets vnc_display. Qt's own vnc platform is not used: it listens on
# every interface and has no password.
start_vnc() {
  tmp=$(mktemp -d)
  local security=(-SecurityTypes None) password=
  if command -v vncpasswd >/dev/null; then
    # VNC passwords end at 8 characters; 6 random bytes in base64 are 8.
    password=$(head -c 6 /dev/urandom | base64)
    (umask 077 && vncpasswd -f <<<"$password" >"$tmp/passwd")
    security=(-SecurityTypes VncAuth -PasswordFile "$tmp/passwd")
  fi
  # The cookie keeps other local users off the X display itself.
  local cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  (umask 077 && : >"$tmp/Xauthority")
  mkfifo "$tmp/ready"

  local n tries=0 shown
  for ((n = 1; n < 100 && tries < 10; n++)); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    tries=$((tries + 1))
    xauth -q -f "$tmp/Xauthority" add ":$n" . "$cookie"
    # -interface rather than -localhost, which would also listen on ::1. Its
    # own session keeps Ctrl-C from ending Xvnc before the utility, which
    # would then fail on a lost display; cleanup ends them in order.
    setsid Xvnc ":$n" -interface 127.0.0.1 -rfbport $((5900 + n)) -nolisten tcp \
      -auth "$tmp/Xauthority" "${security[@]}" -geometry "${VNC_GEOMETRY:-1280x800}" \
      -desktop "VRX4620 Utility" -displayfd 3 3>"$tmp/ready" >"$tmp/Xvnc.log" 2>&1 &
    pids+=("$!")
    # Xvnc writes its display number to fd 3 once it takes clients; when the
    # display or the VNC port is taken it exits instead, and the next is tried.
    if read -r -t 15 shown <"$tmp/ready" && [ "$shown" = "$n" ]; then
      vnc_display=:$n
      echo "VNC on 127.0.0.1:$((5900 + n)); from another machine:" \
           "ssh -L 5901:127.0.0.1:$((5900 + n)) $HOSTNAME, then a VNC viewer on localhost:5901"
      if [ -n "$password" ]; then
        echo "VNC password: $password"
      else
        echo "warning: no vncpasswd (tigervnc-tools), so no VNC password: any user of this machine can connect" >&2
      fi
      return
    fi
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
  done
  echo "Xvnc did not start:" >&2
  tail -n 5 "$tmp/Xvnc.log" >&2 || true
  exit 1
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$app" --port "$port" &
else
  start_vnc
  # XDG_RUNTIME_DIR only to spare Qt's warning when there is none.
  DISPLAY=$vnc_display XAUTHORITY=$tmp/Xauthority QT_QPA_PLATFORM=xcb \
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp} "$app" --port "$port" &
fi
app_pid=$!
pids+=("$app_pid")
# Waiting on a background job lets a signal reach the traps at once.
wait "$app_pid"
