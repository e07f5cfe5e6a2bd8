#!/usr/bin/env bash
# The service's system files as the package installs them (the component
# "service" into a scratch root, prefix /usr): every file in its place,
# "systemd-analyze verify" accepts the unit without a word, systemd-sysusers
# makes the user vrx4620 in the group dialout, and the polkit rule grants
# exactly what it should. Nothing touches the machine's own files, and no
# running systemd is needed.
# Usage: system_files_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$root cmake --install "$build" --component service --prefix /usr >/dev/null

for file in usr/sbin/vrx4620d usr/lib/systemd/system/vrx4620d.service usr/lib/sysusers.d/vrx4620d.conf \
            usr/lib/udev/rules.d/60-vrx4620.rules usr/share/polkit-1/rules.d/50-vrx4620d.rules \
            etc/vrx4620/vrx4620d.toml; do
  [ -f "$root/$file" ] || fail "/$file is not installed"
done
[ -d "$root/etc/vrx4620/event.d" ] || fail "/etc/vrx4620/event.d is not installed"
grep -qx 'ExecStart=/usr/sbin/vrx4620d --port /dev/vrx4620 --config /etc/vrx4620/vrx4620d.toml' \
  "$root/usr/lib/systemd/system/vrx4620d.service" || fail "the unit's ExecStart does not name the installed paths"

# verify resolves the unit's dependencies (sysinit.target, dbus.service...)
# in the same root, and checks that ExecStart's program is there. It warns
# about a wrong key with status 0, so any output fails too.
mkdir -p "$root/usr/lib/systemd/system"
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
verdict=$(systemd-analyze verify --man=no --root="$root" /usr/lib/systemd/system/vrx4620d.service 2>&1) ||
  fail "systemd-analyze verify: $verdict"
[ -z "$verdict" ] || fail "systemd-analyze verify: $verdict"

mkdir -p "$root/etc"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$root/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\n' >"$root/etc/group"
systemd-sysusers --root="$root" >/dev/null
grep -q '^vrx4620:x:[0-9]*:[0-9]*:VRX4620 board service:/:/usr/sbin/nologin$' "$root/etc/passwd" ||
  fail "no system user vrx4620: $(cat "$root/etc/passwd")"
grep -q '^vrx4620:x:' "$root/etc/group" || fail "no group vrx4620"
grep -q '^dialout:x:20:vrx4620$' "$root/etc/group" || fail "vrx4620 is not in dialout: $(cat "$root/etc/group")"

node "$source/service/tests/polkit_rule_test.js" "$root/usr/share/polkit-1/rules.d/50-vrx4620d.rules" >/dev/null
echo "system files: installed, unit verified, user made, polkit rule checked"
