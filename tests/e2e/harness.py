"""One journey's run: a private PID namespace, a folder, the desktop, the peers it starts, a time limit, and a
screenshot with the peers' last words when it fails."""
import collections
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from desktop import Desktop, JourneyFailed, Processes
from peers import Cameras, Program

TIME_LIMIT_S = 50
LOG_TAIL_LINES = 15
# name, uid, gid, and the group that may run the address helper
DesktopUser = collections.namedtuple("DesktopUser", "name uid gid group group_id home")
DESKTOP_USER = ("tessaru-user", 4242, 4242, "tessaru-netadmin", 4243)


# The X server's socket folder and compiled keymaps: every journey's server is display :0, and a client that missed
# the server's abstract socket (private to the network namespace) must not find another server's socket file.
X_FOLDERS = ("/tmp/.X11-unix", "/var/lib/xkb")


def isolate():
    """Runs this driver as the first process of private PID and mount namespaces inside the test's network
    namespace, so that everything it starts ends with it however it ends, and mounts the X server's folders of its
    own."""
    if os.environ.get("TESSARU_NETNS") != os.readlink("/proc/self/ns/net"):
        sys.exit("journeys: run them only inside tests/netns-run")
    if os.getpid() != 1:
        os.execvp("unshare", ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", sys.executable,
                              *sys.argv])
    for folder in X_FOLDERS:
        if not os.path.isdir(folder):  # made as an X server makes it, on a machine that never ran one
            os.makedirs(folder)
            os.chmod(folder, 0o1777)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", folder], check=True)


class Journey:
    """One journey's folder, processes and desktop, and the programs it starts."""

    def __init__(self, name, program, camsim, screenshots, netadmin=None, probe=None):
        self.name = name
        self.program_path = program
        self.camsim_path = camsim
        self.netadmin_path = netadmin
        self.probe_path = probe
        self.folder = tempfile.mkdtemp(prefix=f"tessaru-e2e-{name}-")
        self.screenshot = os.path.join(screenshots, f"{name}.png")
        self.processes = Processes(self.folder)
        self.desktop = Desktop(self.processes, self.folder)

    def cameras(self, addresses, *options):
        return Cameras(self.processes, self.desktop.env, self.camsim_path, self.folder, addresses, options)

    def program(self, last_ip=None, binary=None, user=None, env=None):
        """The program (another copy of it with binary), started as root or as a desktop user, with env added."""
        return Program(self.processes, dict(self.desktop.env, **(env or {})), binary or self.program_path,
                       self.folder, last_ip, user)

    def desktop_user(self):
        """A desktop user other than root with a home folder of its own, and a group of its own that it is in:
        written into copies of /etc/passwd and /etc/group mounted over them in the journey's mount namespace."""
        user = DesktopUser(*DESKTOP_USER, home=os.path.join(self.folder, "home"))
        os.makedirs(user.home)
        os.chown(user.home, user.uid, user.gid)
        entries = {"/etc/passwd": f"{user.name}:x:{user.uid}:{user.gid}::{user.home}:/bin/sh\n",
                   "/etc/group": f"{user.name}:x:{user.gid}:\n{user.group}:x:{user.group_id}:{user.name}\n"}
        for path, added in entries.items():
            copy = self.path("etc", os.path.basename(path))
            shutil.copyfile(path, copy)
            with open(copy, "a") as file:
                file.write(added)
            subprocess.run(["mount", "--bind", copy, path], check=True)
        return user

    def other_window(self):
        """Another program's window on the desktop, for the main window to lose its activation to."""
        self.processes.start("other", ["xmessage", "-geometry", "+0+0", "another window"], self.desktop.env)
        return self.desktop.window("^xmessage$")

    def path(self, *parts):
        """A path in the journey's folder, its folders made."""
        path = os.path.join(self.folder, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def run(self, body):
        def out_of_time(*_):
            raise JourneyFailed(f"the journey took longer than {TIME_LIMIT_S} s")

        if os.path.exists(self.screenshot):
            os.remove(self.screenshot)  # an earlier failure's
        signal.signal(signal.SIGALRM, out_of_time)
        signal.alarm(TIME_LIMIT_S)
        start = time.monotonic()
        try:
            self.desktop.start(other_users=getattr(body, "other_users", False))
            body(self)
            signal.alarm(0)
            print(f"{self.name}: passed in {time.monotonic() - start:.1f} s")
            return 0
        except Exception as failure:  # every failure gets its screenshot and the peers' last words
            signal.alarm(0)
            self.report(failure)
            return 1
        finally:
            self.processes.stop_all()
            shutil.rmtree(self.folder, ignore_errors=True)

    def report(self, failure):
        if not isinstance(failure, JourneyFailed):
            traceback.print_exc()
        print(f"{self.name}: FAILED: {failure}", file=sys.stderr)
        if "DISPLAY" in self.desktop.env:
            os.makedirs(os.path.dirname(self.screenshot), exist_ok=True)
            self.desktop.screenshot(self.screenshot)
            print(f"  screenshot: {self.screenshot}", file=sys.stderr)
        for name, process in self.processes.started:
            # The peers' last words, and those of any part of the desktop that ended before its time.
            if name in ("tessaru", "camsim") or process.poll() is not None:
                tail = [line for line in self.processes.log(name).splitlines() if line.strip()][-LOG_TAIL_LINES:]
                ended = "" if process.poll() is None else f" (ended with {process.returncode})"
                if tail or ended:
                    print(f"  last lines of {name}{ended}:\n    " + "\n    ".join(tail), file=sys.stderr)
