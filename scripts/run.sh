#!/usr/bin/env bash
# Builds what it runs into build-run/ (or $BUILD_DIR), starts the simulated
# board and runs the VRX4620 utility against it, or with "ctl" a vrx4620ctl
# command (default: info), or with "service" the board service and vrx4620ctl
# monitor through it, or with "cockpit" the board's page in Cockpit. The test programs, benchmarks and fuzzers are
# scripts/test.sh's business.
# Without a display ($DISPLAY or $WAYLAND_DISPLAY) the utility is served over
# VNC on 127.0.0.1 only ($VNC_GEOMETRY, default 1280x800), with a window
# manager; the script prints how to reach it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-run}

usage() {
  cat <<EOF
usage: scripts/run.sh [--trace] [MODE [arguments...]]
  utility         the utility against the simulated board (the default; over VNC without a display)
  ctl [ARGS...]   a vrx4620ctl command against the simulated board (default: info)
  service         the board service against the simulated board, whose console is this terminal
  cockpit         the board's page in Cockpit (cockpit-ws on 127.0.0.1) against the service and the simulated board
  --trace         the library's byte trace in this terminal, not in a file of the run's folder
EOF
}

# A mode is a row here (the programs it needs) and a function run_MODE.
declare -A mode_targets=(
  [utility]="vrx4620-sim VRX4620_Utility"
  [ctl]="vrx4620-sim vrx4620ctl"
  [service]="vrx4620-sim vrx4620d fake_logind vrx4620ctl"
  [cockpit]="vrx4620-sim vrx4620d fake_logind fake_polkit"
)

trace=0
while (($#)); do
  case $1 in
    --trace) trace=1; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
  esac
done
mode=${1:-utility}
(($#)) && shift
if [ -z "${mode_targets[$mode]+set}" ]; then
  usage >&2
  exit 2
fi

say() { echo "run.sh: $*"; }

# Everything started here is stopped in reverse order on the way out; tmp
# (mode 700) holds the trace, the VNC password, the X cookie and the logs.
pids=()
tmp=$(mktemp -d /tmp/vrx4620-run.XXXXXX)
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
# Exiting from a signal trap runs the EXIT trap, so Ctrl-C also cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a step with its output in a log, shown whole when the step fails.
quietly() {
  if ! "$@" >"$tmp/step.log" 2>&1; then
    echo "run.sh: failed: $*" >&2
    cat "$tmp/step.log" >&2
    exit 1
  fi
}

# Configures once; after that ninja itself configures again when a CMake file
# changed. On a terminal ninja shows its progress on one line.
build_programs() {
  local targets
  read -r -a targets <<<"${mode_targets[$mode]}"
  if [ ! -f "$build/build.ninja" ]; then
    say "configuring ${build#"$root"/}/"
    quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRX4620_WERROR=ON \
      -DVRX4620_TESTS=OFF -DVRX4620_BENCH=OFF
  fi
  say "building ${targets[*]}"
  if [ -t 1 ]; then
    ninja -C "$build" "${targets[@]}"
  else
    quietly ninja -C "$build" "${targets[@]}"
  fi
}

start_board() {
  coproc SIM { exec "$build/sim/vrx4620-sim" --quiet </dev/null; }
  pids+=("$SIM_PID")
  if ! read -r port <&"${SIM[0]}"; then
    echo "run.sh: the simulated board did not start" >&2
    exit 1
  fi
  say "simulated board on $port"
}

run_ctl() {
  (($#)) || set -- info
  ((trace)) && set -- --trace "$@"
  "$build/tools/vrx4620ctl/vrx4620ctl" --port "$port" "$@"
}

# Starts Xvnc on the first free display from :1 on, listening on 127.0.0.1
# only, and sets vnc_display. Qt's own vnc platform is not used: it listens on
# every interface and has no password.
start_vnc() {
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
      say "VNC on 127.0.0.1:$((5900 + n)); from another machine:" \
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

# The window manager gives the windows title bars to move and close them by;
# closing the utility's main window still ends the run.
start_window_manager() {
  if ! command -v openbox >/dev/null; then
    echo "warning: no openbox, so the windows have no title bars" >&2
    return
  fi
  # Openbox runs its --startup command once it manages the screen; a window
  # shown while it is still starting may stay unmapped (a blank screen), so
  # the utility waits for that.
  DISPLAY=$vnc_display XAUTHORITY=$tmp/Xauthority openbox --sm-disable --startup "touch $tmp/wm-ready" \
    >"$tmp/openbox.log" 2>&1 &
  pids+=("$!")
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    [ -e "$tmp/wm-ready" ] && return
    sleep 0.05
  done
  echo "warning: openbox did not start within 10 s; the utility starts without waiting for it" >&2
}

run_utility() {
  if (($#)); then
    usage >&2
    exit 2
  fi
  local app=$build/SampleCode/VRX4620_Utility/VRX4620_Utility
  # Without a VRX4620_TRACE the library traces to this terminal.
  if ((!trace)); then
    export VRX4620_TRACE=${VRX4620_TRACE:-$tmp/trace.log}
    say "the library's trace: $VRX4620_TRACE (scripts/run.sh --trace shows it here)"
  fi
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$app" --port "$port" &
  else
    start_vnc
    start_window_manager
    # XDG_RUNTIME_DIR only to spare Qt's warning when there is none.
    DISPLAY=$vnc_display XAUTHORITY=$tmp/Xauthority QT_QPA_PLATFORM=xcb \
      XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp} "$app" --port "$port" &
  fi
  local app_pid=$!
  pids+=("$app_pid")
  say "the utility is running; closing its window or Ctrl-C ends the run"
  # Waiting on a background job lets a signal reach the traps at once.
  wait "$app_pid"
}

# The service mode: the simulated board whose console is this terminal, the
# service against it with its socket and configuration in a temporary folder,
# a stand-in for logind on a private bus (so the computer never sleeps),
# vrx4620ctl monitor through the service, and a local MQTT broker with a
# subscriber as the fleet's back office would have. Each program's lines
# carry its name.
run_service() {
  if (($#)); then
    usage >&2
    exit 2
  fi
  local ctl=$build/tools/vrx4620ctl/vrx4620ctl
  tag() { sed -u "s/^/[$1] /"; }
  # The simulator reads its console from a FIFO this script writes to, and
  # stays in the background; the terminal's lines go to it below.
  mkfifo "$tmp/console"
  exec 3<>"$tmp/console"
  "$build/sim/vrx4620-sim" --quiet --link "$tmp/board" <"$tmp/console" > >(tag board) 2>&1 &
  pids+=("$!")

  # A bus of its own; its address and the stand-in's "ready" come through
  # FIFOs, read once each is there.
  cat >"$tmp/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$tmp/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
CONF
  mkfifo "$tmp/bus.address" "$tmp/logind"
  dbus-daemon --config-file="$tmp/bus.conf" --nofork --print-address=4 4>"$tmp/bus.address" 2>"$tmp/bus.log" &
  pids+=("$!")
  local line
  read -r line <"$tmp/bus.address"
  export DBUS_SYSTEM_BUS_ADDRESS=$line
  "$build/service/fake_logind" >"$tmp/logind" 2>&1 &
  pids+=("$!")
  exec 4<"$tmp/logind"
  read -r line <&4
  tag logind <&4 &

  # The example configuration, with the hooks in the temporary folder: one
  # that shows what a hook is given.
  mkdir "$tmp/event.d"
  sed "s|^hook_dir = .*|hook_dir = \"$tmp/event.d\"|" "$root/service/system/vrx4620d.toml" >"$tmp/vrx4620d.toml"
  printf '#!/bin/sh\necho "event=$VRX4620_EVENT alarm=$VRX4620_ALARM action=$VRX4620_ACTION supply=${VRX4620_SUPPLY_MV}mV"\n' \
    >"$tmp/event.d/show-event"
  chmod +x "$tmp/event.d/show-event"
  # Waits up to 10 s for a path to be there (test's -L or -S).
  wait_for() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
      test "$1" "$2" && return
      sleep 0.1
    done
    echo "$2 did not appear" >&2
    exit 1
  }
  wait_for -L "$tmp/board"

  # The local broker on a free port of 127.0.0.1; its sessions survive its
  # restart, so the subscriber misses nothing while it is stopped.
  local mqtt_port=18830
  while (exec 5<>"/dev/tcp/127.0.0.1/$mqtt_port") 2>/dev/null; do mqtt_port=$((mqtt_port + 1)); done
  mkdir "$tmp/broker"
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence true\npersistence_location %s/\nlog_dest none\nuser %s\n' \
    "$mqtt_port" "$tmp/broker" "$(id -un)" >"$tmp/broker/mosquitto.conf"
  printf '\n[mqtt]\nhost = "127.0.0.1"\nport = %s\nclient_id = "vrx4620-demo"\ntopic_prefix = "vrx4620/demo"\noutbox = "%s"\n' \
    "$mqtt_port" "$tmp/outbox.db" >>"$tmp/vrx4620d.toml"
  local broker_pid=0 service_pid=0
  start_broker() {
    mosquitto -c "$tmp/broker/mosquitto.conf" > >(tag broker) 2>&1 &
    broker_pid=$!
    pids+=("$broker_pid")
    local tries
    for ((tries = 0; tries < 100; tries++)); do
      (exec 5<>"/dev/tcp/127.0.0.1/$mqtt_port") 2>/dev/null && return
      sleep 0.1
    done
    say "the broker did not start"
  }
  # The library in the service traces to a file, not to this terminal.
  local trace_file=$tmp/trace.log
  ((trace)) && trace_file=-
  # Its decisions and record are kept in the run's folder, as systemd's
  # StateDirectory= keeps them for the installed service.
  start_service() {
    STATE_DIRECTORY=$tmp VRX4620_TRACE=$trace_file "$build/service/vrx4620d" --port "$tmp/board" --socket "$tmp/board.sock" \
      --config "$tmp/vrx4620d.toml" > >(tag service) 2>&1 &
    service_pid=$!
    pids+=("$service_pid")
  }
  start_broker
  mosquitto_sub -h 127.0.0.1 -p "$mqtt_port" -c -i fleet-demo -q 1 -v \
    -t vrx4620/demo/availability -t vrx4620/demo/state -t vrx4620/demo/event > >(tag fleet) 2>&1 &
  pids+=("$!")
  start_service
  wait_for -S "$tmp/board.sock"
  ((trace)) || say "the library's trace: $tmp/trace.log (scripts/run.sh --trace shows it here)"
  "$ctl" --port "$tmp/board.sock" monitor > >(tag monitor) 2>&1 &
  pids+=("$!")

  cat <<TEXT
The board service runs against the simulated board: socket $tmp/board.sock,
configuration $tmp/vrx4620d.toml. Type at the simulator's console:
  key             the sleep key: monitor shows it, the service suspends (logind says "suspended")
  ignition off    the service powers off after 10 s; "ignition on" within them cancels it
  alarm 0x02      low voltage: logged, and a power-off after 30 s
  help            the simulator's commands; quit or Ctrl-D ends everything
and this script's own:
  broker stop     stops the local MQTT broker: events wait in the service's outbox
  broker start    starts it again: [fleet] shows the events that waited, in order
  service kill    kills the service (SIGKILL) and starts it again: nothing waiting is lost
The fleet's subscriber shows what the vehicle publishes as [fleet] lines: its
availability, its state (on a change of a switch or input, else once a minute)
and each event. The broker: 127.0.0.1:$mqtt_port (mosquitto_sub -p $mqtt_port -t 'vrx4620/#' -v).
In another terminal: $ctl --port $tmp/board.sock service status
TEXT
  while IFS= read -r -e line; do
    case $line in
      "broker stop") kill "$broker_pid" 2>/dev/null; wait "$broker_pid" 2>/dev/null || true ;;
      "broker start") start_broker ;;
      "service kill")
        kill -KILL "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true
        say "vrx4620d killed; starting it again"
        start_service ;;
      *)
        printf '%s\n' "$line" >&3
        [ "$line" = quit ] && break ;;
    esac
  done
}

# The cockpit mode: the board's page in Cockpit against the simulated board,
# as the page's browser test has it (cockpit/tests/rig.py: a private bus with
# the stand-in logind and a stand-in polkit that says yes, the service, and
# cockpit-ws on 127.0.0.1 with no login); the simulator's console is this
# terminal.
run_cockpit() {
  if (($#)); then
    usage >&2
    exit 2
  fi
  "$root/scripts/install-deps.sh" cockpit-ws cockpit-bridge cockpit-system
  VRX4620_TRACE=${VRX4620_TRACE:-$tmp/trace.log}
  ((trace)) && VRX4620_TRACE=-
  ((trace)) || say "the library's trace: $VRX4620_TRACE (scripts/run.sh --trace shows it here)"
  VRX4620_TRACE=$VRX4620_TRACE /usr/bin/python3 "$root/cockpit/tests/rig.py" "$build"
}

"$root/scripts/install-deps.sh" run
build_programs
# The service and cockpit modes start their own board, with a console.
case $mode in
  service | cockpit) ;;
  *) start_board ;;
esac
"run_$mode" "$@"
