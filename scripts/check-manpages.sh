#!/usr/bin/env bash
# Checks the manual pages: each renders without a single groff warning, and
# each names what its program really has, taken from the program and the code
# rather than from a list kept here:
#   vrx4620d.toml(5)  every key of the key table in service/service_config.cpp
#   vrx4620ctl(1)     every command and subcommand that vrx4620ctl --help lists
#   vrx4620-sim(1)    every console command that the simulator's help lists
# Each thing missing is named on one line. Used as the ctest test manual_pages:
#   check-manpages.sh SOURCE_DIR VRX4620CTL VRX4620_SIM
set -euo pipefail

root=$1 ctl=$2 sim=$3
pages=("$root/tools/vrx4620ctl/vrx4620ctl.1" "$root/sim/vrx4620-sim.1"
       "$root/SampleCode/VRX4620_Utility/VRX4620_Utility.1"
       "$root/service/vrx4620d.8" "$root/service/system/vrx4620d.toml.5")
failed=0
fail() { echo "check-manpages: $*" >&2; failed=1; }

for page in "${pages[@]}"; do
  warnings=$(groff -ww -z -man "$page" 2>&1) || fail "$page: groff failed"
  [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
done

# Rendered as plain text with long lines, so that each entry's tag is one line.
render() { groff -man -Tascii -P-cbou -rLL=400n "$1" 2>/dev/null; }

# The lines of one section (its heading as rendered, e.g. "COMMANDS").
section() { awk -v name="$1" '/^[^ ]/ { inside = ($0 == name) ; next } inside'; }

# "NAME" entries: does a tag line of the section start with the words?
tagged() { grep -qE "^ +$(sed 's/[.[\*^$]/\\&/g' <<<"$1")( |\[|$)"; }

# vrx4620d.toml(5) against the service's key table.
keys=$(python3 - "$root" <<'PY'
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
table = (root / "service/service_config.cpp").read_text()
sources = "".join(p.read_text() for d in ("service", "tools/vrx4620ctl") for p in sorted((root / d).glob("*.[ch]*")))

def array(name):
    found = re.search(r"\b" + name + r"\s*(?:=\s*)?\{([^}]*)\}", sources)
    if not found:
        sys.exit(f"check-manpages: the key table names {name}, whose names cannot be found")
    return re.findall(r'"([^"]*)"', found.group(1))

# A row: {"section", "key", Apply(...)} or {"section", NAMES[i], Apply(...)}.
row = re.compile(r'\{"([a-z_]*)",\s*(?:"([a-z0-9_]+)"|([A-Z][A-Z0-9_]*)\[\w+\]),\s*[A-Z]\w*\(')
keys = []
for section, key, names in row.findall(table):
    keys += [(section, k) for k in ([key] if key else array(names))]
if len(keys) < 10:
    sys.exit(f"check-manpages: only {len(keys)} keys read from service/service_config.cpp; has its table changed shape?")
for section, key in keys:
    print(f"{section}:{key}")
PY
) || { echo "$keys" >&2; exit 1; }
toml_page=$(render "$root/service/system/vrx4620d.toml.5")
while IFS=: read -r section key; do
  text=$toml_page
  if [ -n "$section" ]; then
    grep -qxF "[$section]" <<<"$toml_page" || { fail "vrx4620d.toml(5) has no section [$section]"; continue; }
    text=$(section "[$section]" <<<"$toml_page")
  fi
  grep -qE "(^|[^a-z0-9_])${key}([^a-z0-9_]|$)" <<<"$text" ||
    fail "vrx4620d.toml(5) does not name the key ${section:+[$section] }$key"
done <<<"$keys"

# vrx4620ctl(1) against the tool's commands.
subcommands() { "$ctl" "$@" --help | awk '/^Subcommands:/ { inside = 1; next } inside && /^  [a-z]/ { print $1 } inside && !/^  / { inside = 0 }'; }
ctl_page=$(render "$root/tools/vrx4620ctl/vrx4620ctl.1" | section COMMANDS)
commands=$(subcommands)
[ -n "$commands" ] || fail "vrx4620ctl --help lists no commands"
for command in $commands; do
  nested=$(subcommands "$command")
  tagged "$command" <<<"$ctl_page" || fail "vrx4620ctl(1) does not describe the command $command"
  for sub in $nested; do
    tagged "$command $sub" <<<"$ctl_page" || fail "vrx4620ctl(1) does not describe the command $command $sub"
  done
done

# vrx4620-sim(1) against the console's help.
console=$(printf 'help\nquit\n' | timeout 20 "$sim" --quiet | awk 'NR > 1 && /^  [a-z]/ { print $1 }')
[ -n "$console" ] || fail "vrx4620-sim's help lists no console commands"
sim_page=$(render "$root/sim/vrx4620-sim.1" | section "CONSOLE COMMANDS")
for command in $console; do
  tagged "$command" <<<"$sim_page" || fail "vrx4620-sim(1) does not describe the console command $command"
done

exit $failed
