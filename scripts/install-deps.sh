#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose:
#   install-deps.sh run          what scripts/run.sh needs
#   install-deps.sh [test]       what the build and every test need (run's included)
#   install-deps.sh PACKAGE...   those packages
# It names the packages and the purpose in one line before apt-get starts, and
# shows apt-get's output only when it fails.
set -euo pipefail

# scripts/run.sh: the compiler and CMake for the library, the simulated board
# and vrx4620ctl; the Qt 6 utility; Xvnc, vncpasswd, xauth, a font and a window
# manager to serve it when there is no display.
run_packages=(cmake ninja-build g++ libcli11-dev nlohmann-json3-dev
              qt6-base-dev qt6-charts-dev
              tigervnc-standalone-server tigervnc-tools xauth fonts-dejavu-core openbox
              # The board service (scripts/run.sh service): its TOML configuration (and vrx4620ctl config's files), logind
              # through sd-bus, and the private bus its stand-in logind runs on.
              libtomlplusplus-dev libsystemd-dev dbus-daemon
              # Its fleet telemetry: metrics over HTTP, the MQTT link, the SQLite outbox;
              # a local broker and subscriber to watch it.
              libcpp-httplib-dev libmosquitto-dev libsqlite3-dev mosquitto mosquitto-clients)
test_packages=("${run_packages[@]}" clang libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-dev
               # The installation check: the examples through pkg-config and make, the Debian
               # packages' dependencies through dpkg-shlibdeps, which CPack runs on what file finds.
               pkgconf make dpkg-dev file
               # The reference manual, and the bindings' tests (scripts/test-bindings.sh): Python's
               # pytest, mypy and a virtual environment with wheel; C# with mcs and mono.
               doxygen python3-pytest mypy python3-venv python3-wheel-whl
               mono-mcs mono-runtime libmono-system-core4.0-cil
               # The fleet telemetry's tests: a throw-away CA, Prometheus's checker.
               openssl prometheus
               # The D-Bus API's tests: gdbus as a real client, xmllint for its bus and polkit files.
               libglib2.0-bin libxml2-utils
               # Home Assistant's value templates, rendered as it renders them, by Jinja2; the
               # Grafana dashboards' check reads the alert rules' YAML.
               python3-jinja2 python3-yaml
               # The manual pages' check (scripts/check-manpages.sh): groff renders them.
               groff-base
               # The NUT driver's tests: upsd, upsdrvctl and upsmon, upsc, upscmd and upsrw, check_ups.
               nut-server nut-client monitoring-plugins-standard
               # The Cockpit page's test: Cockpit itself, headless Chromium and its WebDriver,
               # driven from Python.
               cockpit-ws cockpit-bridge cockpit-system chromium chromium-driver python3-selenium)

case ${1:-test} in
  run) why="scripts/run.sh (compiler, CMake, Qt 6, VNC server, window manager)"; packages=("${run_packages[@]}") ;;
  test) why="the build and the tests"; packages=("${test_packages[@]}") ;;
  *) why=$(ps -o comm= -p "$PPID" 2>/dev/null) || why="the caller"; packages=("$@") ;;
esac

# One dpkg-query for all: it lists the installed ones and fails for the rest.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { sub(/:.*/, "", $1); print $1 }') || true
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "installing for $why, which takes a few minutes: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps.sh: installing ${missing[*]} failed" >&2
  exit 1
fi
