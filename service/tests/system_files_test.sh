#!/usr/bin/env bash
# The service's system files as the package installs them (the component
# "service" into a scratch root, prefix /usr): every file in its place,
# "systemd-analyze verify" accepts the unit without a word, systemd-sysusers
# makes the user vrx4620 in the group dialout, and the polkit rule grants
# exactly what it should; the package's maintainer scripts ask for what they
# should. Nothing touches the machine's own files, and no running systemd is
# needed.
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
            usr/share/dbus-1/system.d/io.vrx4620.Board1.conf usr/share/dbus-1/interfaces/io.vrx4620.Board1.xml \
            usr/share/polkit-1/actions/io.vrx4620.policy usr/share/polkit-1/rules.d/50-vrx4620-board.rules \
            etc/vrx4620/vrx4620d.toml usr/share/vrx4620/prometheus/vrx4620.rules.yml \
            usr/share/vrx4620/prometheus/fleet-thresholds.example.yml usr/share/vrx4620/grafana/vrx4620-fleet.json \
            usr/share/vrx4620/grafana/vrx4620-vehicle.json; do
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

# The maintainer scripts, with the commands they call replaced by ones that
# write down their arguments: what a first installation, an upgrade, a removal
# and a purge ask for, also where udev and systemd are not running.
stubs=$root/stubs calls=$root/calls
mkdir "$stubs"
for command in systemd-sysusers deb-systemd-helper deb-systemd-invoke systemctl udevadm rm; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$calls" >"$stubs/$command"
  chmod +x "$stubs/$command"
done
maintainer() {
  : >"$calls"
  PATH=$stubs:$PATH sh -e "$source/service/system/debian/$1" "${@:2}" || fail "$1 ${*:2} failed"
  cat "$calls"
}
expect_calls() {
  local what=$1 got=$2 expected
  shift 2
  for expected in "$@"; do
    grep -qxF "$expected" <<<"$got" || fail "$what: no \"$expected\" in: $got"
  done
}
got=$(maintainer postinst configure "")
expect_calls "first installation" "$got" "systemd-sysusers vrx4620d.conf" "deb-systemd-helper enable vrx4620d.service"
if grep -q "deb-systemd-invoke" <<<"$got"; then fail "a first installation starts the service: $got"; fi
got=$(maintainer postinst configure 1.0)
expect_calls "upgrade" "$got" "systemd-sysusers vrx4620d.conf"
expect_calls "removal" "$(maintainer postrm remove)" "deb-systemd-helper mask vrx4620d.service"
expect_calls "purge" "$(maintainer postrm purge)" "deb-systemd-helper purge vrx4620d.service" "rm -rf /var/lib/vrx4620"

node "$source/service/tests/polkit_rule_test.js" "$root/usr/share/polkit-1/rules.d/50-vrx4620d.rules" >/dev/null
node "$source/service/tests/polkit_board_rule_test.js" "$root/usr/share/polkit-1/rules.d/50-vrx4620-board.rules" >/dev/null
grep -qx 'BusName=io.vrx4620.Board1' "$root/usr/lib/systemd/system/vrx4620d.service" || fail "the unit names no BusName"

# The D-Bus files: well-formed and valid against their DTDs where xmllint is
# installed; only the service's user owns the name; the polkit actions'
# defaults are those the API documents.
share=$root/usr/share
if command -v xmllint >/dev/null; then
  xmllint --noout "$share/dbus-1/system.d/io.vrx4620.Board1.conf" "$share/dbus-1/interfaces/io.vrx4620.Board1.xml" \
    "$share/polkit-1/actions/io.vrx4620.policy" || fail "a D-Bus or polkit file is not well-formed"
  conf=$share/dbus-1/system.d/io.vrx4620.Board1.conf
  owners=$(xmllint --xpath 'string(//policy[allow/@own="io.vrx4620.Board1"]/@user)' "$conf")
  [ "$owners" = vrx4620 ] || fail "the name's owner is not only vrx4620: '$owners'"
  [ "$(xmllint --xpath 'count(//allow[@own])' "$conf")" = 1 ] || fail "the bus policy lets more than one own"
  [ "$(xmllint --xpath 'count(//policy[@context="default"]/allow[@send_destination="io.vrx4620.Board1"])' "$conf")" = 1 ] ||
    fail "the bus policy does not let anyone call the service"
  actions=$share/polkit-1/actions/io.vrx4620.policy
  for expected in "board.set-modules auth_admin_keep" "board.set-io auth_admin_keep" "board.set-power auth_admin" \
                  "profile.hold auth_admin"; do
    read -r id active <<<"$expected"
    path="//action[@id='io.vrx4620.$id']/defaults"
    got="$(xmllint --xpath "string($path/allow_active)" "$actions") $(xmllint --xpath "string($path/allow_inactive)" "$actions") $(xmllint --xpath "string($path/allow_any)" "$actions")"
    [ "$got" = "$active auth_admin auth_admin" ] || fail "io.vrx4620.$id defaults: $got"
  done
fi
echo "system files: installed, unit verified, user made, maintainer scripts, polkit rules and D-Bus files checked"
