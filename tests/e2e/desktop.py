"""The virtual desktop a journey runs on: an X server, the session and accessibility buses and a window manager,
all private to the journey's namespaces, with real input events and screenshots from outside the program."""
import os
import select
import signal
import subprocess
import time

SCREEN = "1024x768x24"
PATIENCE_S = 20.0  # the longest wait for any one condition; ample on a loaded 2-core machine
POLL_S = 0.05
STOP_GRACE_S = 5.0
SESSION_BUS_CONFIG = "/usr/share/dbus-1/session.conf"
# The accessibility bus launcher takes the first of these that exists.
ACCESSIBILITY_BUS_CONFIGS = ("/etc/at-spi2/accessibility.conf", "/usr/share/defaults/at-spi2/accessibility.conf")


class JourneyFailed(Exception):
    """A journey's expectation that did not hold."""


def wait_for(condition, what, timeout=PATIENCE_S):
    """Polls condition until it gives a true value and returns that; JourneyFailed naming `what` (a text, or a
    function giving one at the time limit) when the time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise JourneyFailed(f"waited {timeout:.0f} s in vain for {what() if callable(what) else what}")
        time.sleep(POLL_S)


class Processes:
    """The processes a journey starts, each with its output in a log file; stopped in reverse order."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []

    def start(self, name, argv, env, cwd=None, pass_fds=()):
        log = open(os.path.join(self.folder, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env, cwd=cwd, pass_fds=pass_fds, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=log)
        log.close()
        self.started.append((name, process))
        return process

    def log(self, name):
        """What a process wrote so far; empty for one never started."""
        try:
            with open(os.path.join(self.folder, name + ".log"), "rb") as file:
                return file.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def stop_all(self):
        for _, process in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(STOP_GRACE_S)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Desktop:
    """Xvfb, a D-Bus session bus with the accessibility bus launcher, and openbox; `env` reaches all of them."""

    def __init__(self, processes, folder):
        self.processes = processes
        self.folder = folder
        self.session_config = None
        self.runtime = os.path.join(folder, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=folder)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def start(self, other_users=False):
        """With other_users, users other than root may use the desktop too: its folders and both buses let them in."""
        if other_users:
            self._open_to_other_users()
        self.env["DISPLAY"] = ":" + self._start_x()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus(other_users)
        self.processes.start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], self.env)
        wait_for(lambda: self._bus_has("org.a11y.Bus"), "the accessibility bus")
        if other_users:  # the launcher makes its bus's socket folder for its own user alone
            os.chmod(os.path.join(self.runtime, "at-spi"), 0o711)
        self.processes.start("openbox", ["openbox", "--sm-disable"], self.env)
        wait_for(lambda: "window id" in self._run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                 "the window manager")
        # The accessibility client in this process finds the buses and the display through these.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]

    def _start_x(self):
        ready, write = os.pipe()
        # No lock file: it would name a process id of this PID namespace, which X servers outside it would take
        # for stale. The socket folder is this journey's own (see harness.isolate). No reset when the last client
        # leaves, as each wait's xprop does: a client connecting during a reset can fail (openbox did, now and then).
        self.processes.start("xvfb", ["Xvfb", "-displayfd", str(write), "-nolock", "-noreset", "-nolisten", "tcp",
                                      "-screen", "0", SCREEN], self.env, pass_fds=(write,))
        os.close(write)
        return self._read_line(ready, "the X server")

    def _open_to_other_users(self):
        """Folders others may pass through (not list), and bus configurations that accept every user: the session
        bus's own file, and the accessibility bus launcher's, mounted over it in the journey's mount namespace."""
        for folder in (self.folder, self.runtime):
            os.chmod(folder, 0o711)
        self.session_config = self._config_for_every_user(SESSION_BUS_CONFIG, "<policy context=\"default\">")
        launcher_config = next(path for path in ACCESSIBILITY_BUS_CONFIGS if os.path.exists(path))
        own = self._config_for_every_user(launcher_config, "<policy context=\"default\">")
        subprocess.run(["mount", "--bind", own, launcher_config], check=True)

    def _config_for_every_user(self, path, policy):
        """A copy of a bus configuration whose default policy lets every user connect."""
        with open(path) as file:
            text = file.read()
        if policy not in text:
            raise JourneyFailed(f"{path} has no default policy to open to every user")
        copy = os.path.join(self.folder, os.path.basename(os.path.dirname(path)) + "-" + os.path.basename(path))
        with open(copy, "w") as file:
            file.write(text.replace(policy, policy + '<allow user="*"/>', 1))
        return copy

    def _start_session_bus(self, other_users=False):
        ready, write = os.pipe()
        config = ["--config-file=" + self.session_config] if other_users else ["--session"]
        self.processes.start("dbus", ["dbus-daemon", *config, "--nofork", "--nosyslog",
                                      "--address=unix:path=" + os.path.join(self.runtime, "bus"),
                                      "--print-address=" + str(write)], self.env, pass_fds=(write,))
        os.close(write)
        return self._read_line(ready, "the session bus")

    @staticmethod
    def _read_line(fd, what):
        """The first line a starting server writes to fd once it accepts connections."""
        text = b""
        deadline = time.monotonic() + PATIENCE_S
        with os.fdopen(fd, "rb", buffering=0) as pipe:
            while not text.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise JourneyFailed(f"{what} did not start")
                chunk = pipe.read(256)
                if not chunk:
                    raise JourneyFailed(f"{what} ended at its start")
                text += chunk
        return text.decode().strip()

    def _bus_has(self, name):
        reply = self._run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                           "org.freedesktop.DBus.NameHasOwner", "string:" + name])
        return reply.endswith("boolean true")

    def _run(self, argv):
        done = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=PATIENCE_S)
        return done.stdout.strip()

    # ---- input events and the window system ----

    def xdotool(self, *args):
        return self._run(["xdotool", *args])

    def click(self, x, y):
        # --sync waits for the pointer to move, which it never does when it stands there already.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")

    def pointer(self):
        where = dict(line.split("=", 1) for line in self.xdotool("getmouselocation", "--shell").splitlines())
        return int(where["X"]), int(where["Y"])

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--clearmodifiers", "--delay", "20", text)

    def windows(self, title):
        """The ids of the mapped top-level windows whose title matches the regular expression."""
        return self.xdotool("search", "--onlyvisible", "--name", title).split()

    def window(self, title):
        return wait_for(lambda: (self.windows(title) or [None])[0], f"a window titled {title!r}")

    def activate(self, window):
        """Real activation through the window manager, as a click on the window's frame would give."""
        self.xdotool("windowactivate", "--sync", window)
        wait_for(lambda: self.xdotool("getactivewindow") == window, f"window {window} active")

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=PATIENCE_S)
