#!/usr/bin/env bash
# Checks what a user gets from a build (default build/, else the first
# argument): installs it into a temporary prefix, builds the programs in
# examples/ against it once through pkg-config and once through CMake's
# find_package, and runs them against the installed simulated board; then
# builds the Debian packages, installs them (as root or through sudo) and does
# the same against the system, and checks what the service's package and the
# Cockpit page's set up.
# Packages that were not installed before are purged again on the way out
# (the system user vrx4620 stays, as Debian leaves system users).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
packages=(libvrx4620-1 libvrx4620-dev vrx4620-tools vrx4620-utility python3-vrx4620 vrx4620d vrx4620-nut
          cockpit-vrx4620)
# The simulated board's versions, as the examples print them.
expected="MCU firmware VRX46M05, boot loader 2, PCB C"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

work=$(mktemp -d)
sim_pid=
newly_installed=()
stop_board() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
cleanup() {
  stop_board
  if ((${#newly_installed[@]})); then
    "${sudo_cmd[@]}" dpkg --purge "${newly_installed[@]}" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "check-install: $*" >&2
  exit 1
}

# Starts the given vrx4620-sim with its link at $work/board. Its console input
# is /dev/null, which it must outlive. The first line it prints comes once the
# link is there.
start_board() {
  coproc SIM { exec "$1" --quiet --link "$work/board" </dev/null; }
  sim_pid=$SIM_PID
  local port
  read -r port <&"${SIM[0]}" || fail "the simulated board did not start"
  [ -L "$work/board" ] || fail "no link to the simulated board's port $port"
}

# Builds examples/ into $1 through pkg-config, and into $1/cmake through CMake
# (extra arguments go to cmake).
build_examples() {
  local out=$1; shift
  mkdir -p "$out"
  make -s -C "$root/examples" O="$out"
  cmake -S "$root/examples" -B "$out/cmake" -G Ninja "$@" >/dev/null
  ninja -C "$out/cmake" >/dev/null
}

# Runs the four example programs built into $1 against the board.
run_examples() {
  local program output
  for program in "$1"/mcu_version_c "$1"/mcu_version_cpp "$1"/cmake/mcu_version_c "$1"/cmake/mcu_version_cpp; do
    output=$(VRX4620_PORT=$work/board VRX4620_TRACE=/dev/null "$program") || fail "$program failed"
    [ "$output" = "$expected" ] || fail "$program printed \"$output\", not \"$expected\""
  done
  kill -0 "$sim_pid" 2>/dev/null || fail "the simulated board stopped"
}

# What the package vrx4620d set up: its files, the configuration as a
# conffile, the user vrx4620 in dialout, and the unit enabled for boot (as
# deb-systemd-helper does it, also without a running systemd).
check_service_package() {
  local file
  for file in /usr/sbin/vrx4620d /usr/lib/systemd/system/vrx4620d.service /usr/lib/sysusers.d/vrx4620d.conf \
              /usr/lib/udev/rules.d/60-vrx4620.rules /usr/share/polkit-1/rules.d/50-vrx4620d.rules \
              /usr/share/vrx4620/prometheus/vrx4620.rules.yml /usr/share/vrx4620/grafana/vrx4620-fleet.json \
              /usr/share/vrx4620/grafana/vrx4620-vehicle.json; do
    dpkg -S "$file" 2>/dev/null | grep -q '^vrx4620d:' || fail "vrx4620d does not hold $file"
  done
  dpkg-query -W -f='${Conffiles}' vrx4620d | grep -q '^ /etc/vrx4620/vrx4620d.toml ' ||
    fail "/etc/vrx4620/vrx4620d.toml is not a conffile of vrx4620d"
  [ -d /etc/vrx4620/event.d ] || fail "no /etc/vrx4620/event.d"
  getent passwd vrx4620 | grep -q ':/usr/sbin/nologin$' || fail "no system user vrx4620"
  id -nG vrx4620 | tr ' ' '\n' | grep -qx dialout || fail "the user vrx4620 is not in dialout"
  [ -L /etc/systemd/system/multi-user.target.wants/vrx4620d.service ] || fail "vrx4620d.service is not enabled"
}

# The NUT driver in NUT's driver folder, running from there with the library
# found through its RPATH alone ($1: the driver), and what its package set up.
check_nut_driver() {
  "$1" -V | grep -q '^Network UPS Tools driver vrx4620 ' || fail "$1 -V failed"
}
check_nut_package() {
  local file
  for file in /usr/lib/nut/vrx4620 /usr/share/man/man8/vrx4620.8 /usr/lib/sysusers.d/vrx4620-nut.conf; do
    dpkg -S "$file" 2>/dev/null | grep -q '^vrx4620-nut:' || fail "vrx4620-nut does not hold $file"
  done
  check_nut_driver /lib/nut/vrx4620
  id -nG nut | tr ' ' '\n' | grep -qx vrx4620 || fail "the user nut is not in the group vrx4620"
}

# The page's files where Cockpit's bridge finds them, and the bridge lists
# the page under its menu label.
check_cockpit_package() {
  local file
  for file in manifest.json index.html vrx4620.js vrx4620.css; do
    dpkg -S "/usr/share/cockpit/vrx4620/$file" 2>/dev/null | grep -q '^cockpit-vrx4620:' ||
      fail "cockpit-vrx4620 does not hold /usr/share/cockpit/vrx4620/$file"
  done
  cockpit-bridge --packages | grep -q '^vrx4620  *Vehicle board  */usr/share/cockpit/vrx4620$' ||
    fail "Cockpit's bridge does not list the page vrx4620"
}

# The Python package reads the board's firmware version; the arguments go
# before Debian's Python (env with its variables), which does not look in the
# current folder.
check_python() {
  local version
  version=$(VRX4620_PORT=$work/board VRX4620_TRACE=/dev/null "$@" /usr/bin/python3 -P -c \
    $'import vrx4620\nwith vrx4620.Board() as board: print(board.get_mcu_version())') ||
    fail "the Python package failed"
  [ "$version" = 5 ] || fail "the Python package read \"$version\", not 5"
}

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ "$(readlink "$libdir/libVRX4620.so")" = libVRX4620.so.1 ] || fail "libVRX4620.so is not a link to libVRX4620.so.1"
leftovers=$(find "$prefix" -name '*.a' -o -name '*test*')
[ -z "$leftovers" ] || fail "installed but not for users: $leftovers"
start_board "$prefix/bin/vrx4620-sim"
# The programs find the library through their RPATH alone.
"$prefix/bin/vrx4620ctl" --port "$work/board" info >/dev/null || fail "the installed vrx4620ctl failed"
check_nut_driver "$prefix/lib/nut/vrx4620"
PKG_CONFIG_PATH=$libdir/pkgconfig build_examples "$work/prefix-examples" -DCMAKE_PREFIX_PATH="$prefix"
LD_LIBRARY_PATH=$libdir run_examples "$work/prefix-examples"
check_python env PYTHONPATH="$prefix/lib/python3/dist-packages" VRX4620_LIBRARY="$libdir/libVRX4620.so.1"
stop_board

echo "== Debian packages"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >/dev/null)
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || newly_installed+=("$package")
done
debs=("$work"/debs/*.deb)
((${#debs[@]} == ${#packages[@]})) || fail "cpack made ${#debs[@]} packages, not ${#packages[@]}"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
start_board /usr/bin/vrx4620-sim
build_examples "$work/system-examples"
run_examples "$work/system-examples"
check_python env
stop_board
check_service_package
check_nut_package
check_cockpit_package
echo "== installed tree, packages and examples: all passed"
