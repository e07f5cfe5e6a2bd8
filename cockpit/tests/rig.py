"""The board page's surroundings, all on this machine: a private system bus
(a dbus-daemon with a configuration of its own) with the fake logind and the
fake polkit authority on it, the simulated board with its console, the board
service vrx4620d against it, and cockpit-ws on 127.0.0.1 whose bridge finds
the page in its source folder. The browser tests use it, and so does
`scripts/run.sh cockpit` (python3 rig.py BUILD_DIR), which serves the page
against the simulated board until Ctrl-C.
"""

import getpass
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

GUARD = 20.0  # seconds; only a guard: every wait ends at what it waits for
IGNITION_OFF_DELAY = 60  # seconds; long enough to watch the countdown
PAGE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
COCKPIT_WS = "/usr/lib/cockpit/cockpit-ws"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={directory}/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# What the service asks polkit (io.vrx4620.policy).
POLKIT_ACTIONS = ("io.vrx4620.board.set-modules", "io.vrx4620.board.set-io", "io.vrx4620.board.set-power",
                  "io.vrx4620.profile.hold")

# The service's configuration: the example's policy, with a power-off delay
# long enough to watch its countdown, a profile that the simulated board
# matches from the start, and nothing listening on the network.
SERVICE_CONFIG = """sleep_key = "suspend"
ignition_off = "poweroff"
ignition_off_delay = {ignition_off_delay}
hook_dir = "{directory}/event.d"
hook_timeout = 10
profile = "{directory}/profile.toml"
profile_check_interval = {profile_check_interval}
"""
PROFILE = """"fan-mode" = "smart"
"""


def wait_until(condition, guard=GUARD, what="a condition"):
    """Checks condition every few milliseconds until it holds; raises past the guard."""
    deadline = time.monotonic() + guard
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} did not come within {guard:.0f} s")
        time.sleep(0.02)


class Lines:
    """A program's output, line by line, as it comes."""

    def __init__(self):
        self._lines = []
        self._ended = False
        self._changed = threading.Condition()

    def add(self, line):
        with self._changed:
            self._lines.append(line)
            self._changed.notify_all()

    def end(self):
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def count(self):
        with self._changed:
            return len(self._lines)

    def text(self):
        with self._changed:
            return "\n".join(self._lines)

    def wait_for(self, text, start=0, guard=GUARD):
        """The first line from index start on that contains text."""
        deadline = time.monotonic() + guard
        with self._changed:
            while True:
                for index in range(start, len(self._lines)):
                    if text in self._lines[index]:
                        return self._lines[index]
                left = deadline - time.monotonic()
                if self._ended or left <= 0:
                    raise TimeoutError(f"no line with {text!r} came; the output was:\n" + "\n".join(self._lines))
                self._changed.wait(left)


class Child:
    """A program with its output collected into Lines (and copied into a log file)."""

    def __init__(self, name, argv, log_dir, env=None, console=False, echo=None):
        self.name = name
        self.lines = Lines()
        self._log = open(os.path.join(log_dir, name + ".log"), "a", encoding="utf-8")
        self._echo = echo
        self.process = subprocess.Popen(
            argv, env=env, stdin=subprocess.PIPE if console else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            self._log.write(line + "\n")
            self._log.flush()
            if self._echo:
                self._echo(self.name, line)
            self.lines.add(line)
        self.lines.end()

    def type(self, line):
        """A line at the program's console."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(GUARD)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(GUARD)
        self._log.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Rig:
    """Everything the page needs, started in order and stopped in reverse."""

    def __init__(self, build_dir, log_dir=None, polkit_answer="yes", ignition_off_delay=IGNITION_OFF_DELAY, profile_check_interval=600,
                 drift=False, echo=None, port=None):
        self.build_dir = build_dir
        self.directory = tempfile.mkdtemp(prefix="vrx4620-cockpit.")
        # The programs' logs; in the folder of the caller's choice, they outlive the rig.
        self.logs = log_dir or os.path.join(self.directory, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self._echo = echo
        self._children = []
        self.env = dict(os.environ)
        self.env.setdefault("VRX4620_TRACE", os.path.join(self.directory, "trace.log"))
        try:
            self._start_bus()
            self.logind = self._start("logind", [self._program("service/fake_logind")])
            self.logind.lines.wait_for("ready")
            self._start_polkit(polkit_answer)
            self._start_board(drift)
            self._start_service(ignition_off_delay, profile_check_interval)
            self._start_cockpit(port)
        except BaseException:
            self.close()
            raise

    def _program(self, relative):
        path = os.path.join(self.build_dir, relative)
        if not os.access(path, os.X_OK):
            raise FileNotFoundError(f"{path} is not built")
        return path

    def _start(self, name, argv, env=None, console=False):
        child = Child(name, argv, self.logs, env=env or self.env, console=console, echo=self._echo)
        self._children.append(child)
        return child

    def _stop(self, child):
        child.stop()
        self._children.remove(child)

    def _start_bus(self):
        config = os.path.join(self.directory, "bus.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(BUS_CONFIG.format(directory=self.directory))
        bus = self._start("bus", ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"])
        self.bus_address = bus.lines.wait_for("unix:").strip()
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus_address

    def _start_polkit(self, answer):
        self._polkit_answers = os.path.join(self.directory, "polkit-answers")
        self.polkit_says(answer)
        self.polkit = self._start("polkit", [self._program("service/tests/fake_polkit"), self._polkit_answers])
        self.polkit.lines.wait_for("ready")

    def polkit_says(self, answer):
        """From the next question on, the fake polkit answers yes or no to every action of the service."""
        with open(self._polkit_answers + ".new", "w", encoding="utf-8") as out:
            out.writelines(f"{action} {answer}\n" for action in POLKIT_ACTIONS)
        os.replace(self._polkit_answers + ".new", self._polkit_answers)

    def _start_board(self, drift):
        self.board_link = os.path.join(self.directory, "board")
        argv = [self._program("sim/vrx4620-sim"), "--quiet", "--link", self.board_link]
        if not drift:
            argv.append("--no-drift")
        self.board = self._start("board", argv, console=True)
        self.board.lines.wait_for("/dev/")
        wait_until(lambda: os.path.islink(self.board_link), what="the simulated board's link")

    def board_types(self, command):
        """A command at the board's console, for those that answer nothing."""
        self.board.type(command)

    def board_says(self, command, expected):
        """Types a command at the board's console and returns the first answer line with expected."""
        start = self.board.lines.count()
        self.board.type(command)
        return self.board.lines.wait_for(expected, start)

    def _start_service(self, ignition_off_delay, profile_check_interval):
        os.mkdir(os.path.join(self.directory, "event.d"))
        with open(os.path.join(self.directory, "profile.toml"), "w", encoding="utf-8") as out:
            out.write(PROFILE)
        config = os.path.join(self.directory, "vrx4620d.toml")
        with open(config, "w", encoding="utf-8") as out:
            out.write(SERVICE_CONFIG.format(directory=self.directory, ignition_off_delay=ignition_off_delay,
                                            profile_check_interval=profile_check_interval))
        self.service_socket = os.path.join(self.directory, "board.sock")
        self.service = self._start("service", [
            self._program("service/vrx4620d"), "--port", self.board_link, "--socket", self.service_socket,
            "--config", config])
        wait_until(lambda: self.name_has_owner("io.vrx4620.Board1") or not self.service.running(),
                   what="the service's name on the bus")
        if not self.service.running():
            raise RuntimeError("vrx4620d ended:\n" + self.service.lines.text())

    def name_has_owner(self, name):
        reply = subprocess.run(
            ["dbus-send", "--bus=" + self.bus_address, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
            capture_output=True, text=True, check=False)
        return reply.returncode == 0 and "boolean true" in reply.stdout

    def _start_cockpit(self, preferred_port):
        # The bridge finds packages in XDG_DATA_DIRS: the page from its source
        # folder, Cockpit's own (the shell, base1) from /usr/share; nothing
        # from this user's home.
        share = os.path.join(self.directory, "share")
        os.makedirs(os.path.join(share, "cockpit"))
        os.symlink(PAGE_DIR, os.path.join(share, "cockpit", "vrx4620"))
        env = dict(self.env)
        env["XDG_DATA_DIRS"] = share + ":/usr/local/share:/usr/share"
        env["XDG_DATA_HOME"] = os.path.join(self.directory, "data-home")
        env["XDG_CONFIG_HOME"] = os.path.join(self.directory, "config-home")
        # Without a session bus the bridge would start one of its own that
        # outlives the test; the page needs only the system bus.
        env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        for attempt in range(5):
            self.port = preferred_port if preferred_port and attempt == 0 and not listening(preferred_port) \
                else free_port()
            cockpit = self._start("cockpit-ws", [
                COCKPIT_WS, "--local-session=cockpit-bridge", "--no-tls", "--address", "127.0.0.1",
                "--port", str(self.port)], env=env)
            # Up once it listens; gone when another program took the port first.
            wait_until(lambda: listening(self.port) or not cockpit.running(), what="cockpit-ws")
            if cockpit.running():
                self.url = f"http://127.0.0.1:{self.port}"
                return
            self._stop(cockpit)
        raise RuntimeError("cockpit-ws did not start:\n" + cockpit.lines.text())

    def close(self):
        for child in reversed(list(self._children)):
            self._stop(child)
        shutil.rmtree(self.directory, ignore_errors=True)


def serve(build_dir):
    """scripts/run.sh cockpit: the page against the simulated board, whose console is this terminal."""
    def echo(name, line):
        if name == "board":
            print(("simulated board on " if line.startswith("/dev/") else "") + line, flush=True)
        elif name == "service":
            print("[service] " + line, flush=True)

    rig = Rig(build_dir, ignition_off_delay=30, profile_check_interval=30, drift=True, echo=echo, port=9090)
    try:
        print(f"""The board page runs against the simulated board, with a polkit that says yes to everything.
Open {rig.url}/vrx4620 in a browser on this machine (no login: the page runs as {getpass.getuser()});
from another machine: ssh -L 9090:127.0.0.1:{rig.port} {socket.gethostname()}, then http://localhost:9090/vrx4620
Whoever reaches that port on this machine has this Cockpit session: use a machine of your own.
Type at the simulated board's console:
  voltage 11.2    the supply voltage: the page shows it within two seconds
  alarm 0x03      over and low voltage: the page's events list them
  ignition off    a power-off in 30 s, counted down on the page; "ignition on" cancels it
  key             the sleep key (the stand-in logind suspends nothing)
  help            the simulator's commands; quit or Ctrl-D ends everything
The service keeps a profile with the fan mode smart: set it to manual on the page, and within 30 s
the service sets it back and the page lists the drift (unless you hold the profile).
The programs' logs, until the end: {rig.logs}""", flush=True)
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            rig.board.type(line)
            if line == "quit":
                break
    except KeyboardInterrupt:
        pass
    finally:
        rig.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: rig.py BUILD_DIR")
    serve(sys.argv[1])
