#!/usr/bin/env bash
# Installs the packages the build, the tests and scripts/run.sh need, when they
# are missing; with arguments, those packages instead.
set -euo pipefail

packages=("$@")
((${#packages[@]})) || packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          # vrx4620ctl config reads and writes TOML
          libtomlplusplus-dev
          libclang-rt-dev
          # The installation check: the examples through pkg-config and make, the Debian
          # packages' dependencies through dpkg-shlibdeps, which CPack runs on what file finds.
          pkgconf make dpkg-dev file
          # The Qt 6 utility; Xvnc, vncpasswd and xauth serve it when there is no display.
          qt6-base-dev qt6-charts-dev tigervnc-standalone-server tigervnc-tools xauth fonts-dejavu-core
          # The reference manual, and the bindings' tests (scripts/test-bindings.sh): Python's
          # pytest, mypy and a virtual environment with wheel; C# with mcs and mono.
          doxygen python3-pytest mypy python3-venv python3-wheel-whl
          mono-mcs mono-runtime libmono-system-core4.0-cil)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
