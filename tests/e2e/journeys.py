#!/usr/bin/python3
"""End-to-end journeys: the real Tessaru binary on a virtual desktop beside simulated cameras, driven only from
outside with real input events and read from outside (request logs, files, exit status, the accessibility bus).
ctest runs each as e2e_JOURNEY; by hand:

    tests/netns-run -- /usr/bin/python3 tests/e2e/journeys.py JOURNEY --program build/release/app/Tessaru \\
        --camsim build/release/tests/camsim/camsim --screenshots build/release/screenshots/e2e
"""
import argparse
import collections
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # the source folder stays clean
from desktop import JourneyFailed, wait_for  # noqa: E402
from harness import Journey, isolate  # noqa: E402
from window import QUESTION, MainWindow  # noqa: E402

JOURNEYS = {}

CAMERA = "127.0.0.5"
UNLISTED_IP = "127.0.0.9"  # typed at the start: no camera there, and a camera's address is one digit away
DEFAULT_IP = "192.168.1.10"  # the IP boxes' text at a first start: only shown and stored, never contacted
TEMPORARY_NETWORK = "1.1."  # the program's temporary adapter addresses: 1.1.1.4, then 1.1.2.3, ...
NETADMIN = "tessaru-netadmin"  # the address helper, beside the program
TURN_FILE = "tessaru-netadmin.turn"  # the file whose lock is the address helpers' turn, beside the helper
# The build's own step that makes the turn file, closed to others
CREATE_TURN_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "netadmin", "create-turn-file")
CAP_NET_ADMIN = 12
PROBE_KEY = "capprobe"  # the probe plugin's key (tests/e2e/capprobe)
PROBE_ADAPTER = "e2e0"  # where the probe tries an address change of its own
HELPER_ANSWER_WAIT_S = 6.0  # the longest the window waits on the address helper for one search
SLOW_HELPER_ANSWER_S = 1.5
SEARCH_SLACK_S = 5.0  # the search's own broadcast and discovery wait, on a loaded machine

FIRMWARE_WORDS = [0x1234, 0xBEEF, 0x0001, 0xFFFF, 0x00A0]
# A stream of a few seconds against a camera that answers each word late: all different, so that order shows.
LONG_FIRMWARE_WORDS = [(0x0A0F + n * 0x9E37) & 0xFFFF for n in range(240)]
SLOW_WORD_MS = 20
FIRMWARE_PAGE, FIRMWARE_WORD_REGISTER = 2, 25  # where a camera takes the firmware words, one after the other
RESULT_PAGE, RESULT_REGISTER = 3, 119  # the upgrade's result, read only when the upgrade is verified
StateFile = collections.namedtuple("StateFile", "path page lines")
STATE_PAGE = 5
STATE_REGISTERS = [*range(0, 32), *range(128, 256)]  # none of those a load never writes (112, 113, 126)


def journey(function):
    JOURNEYS[function.__name__] = function
    return function


def other_users(function):
    """A journey whose window runs as a user other than root: its desktop lets that user in too."""
    function.other_users = True
    return function


@journey
def first_start_close(j):
    """First start, "Close": the program ends at once with status 0, asks nothing and stores last_ip."""
    program = j.program()
    window = MainWindow(j.desktop, program.start())
    close_without_question(window, program, "at the first start")
    ended(program, "Close at the first start", DEFAULT_IP)


@journey
def firmware_after_reactivation(j):
    """Search three cameras, click a row (the focus moves into the IP boxes), leave the window and come back, open
    and close the "Version" window: the row stays ticked, and its camera alone gets the firmware."""
    addresses = ["127.0.101.1", "127.0.102.1", "127.0.103.1"]
    chosen = addresses[1]  # its third octet replaces a three-digit one: the IP boxes take the focus
    cameras = j.cameras(addresses, "--quiet-ms", "0")
    program = j.program(last_ip=addresses[0])
    window = MainWindow(j.desktop, program.start())
    window.search(len(addresses))
    window.click_row(chosen)

    j.desktop.activate(j.other_window())
    wait_for(lambda: not window.active(), "the main window inactive")
    window.activate()
    window.require(window.ticked() == [chosen],
                   f"after another window was active the ticked rows are {window.ticked()}, not [{chosen}]")
    window.menu("Help", "About")
    j.desktop.activate(j.desktop.window("^Version$"))
    j.desktop.key("Escape")
    wait_for(lambda: not j.desktop.windows("^Version$"), "the Version window closed")
    wait_for(window.active, "the main window active again")
    window.require(window.ticked() == [chosen],
                   f"after the Version window closed the ticked rows are {window.ticked()}, not [{chosen}]")

    window.click_button("Upgrade Firmware")
    window.choose_file(firmware_file(j, "5800"))
    window.wait_status("Firmware upgrade successful")
    # A camera ticked as well would be upgraded after it, and the simulator's log comes a tenth of a second late: the
    # list's results at the job's end tell.
    wait_for(lambda: window.enabled("Close"), "the job's end")
    results = {row["Ip"]: row["Result"] for row in window.rows()}
    window.require(results == {camera: "success" if camera == chosen else "" for camera in addresses},
                   f"the results after the upgrade of {chosen} are {results}")
    wait_for(lambda: firmware_words(cameras, chosen) == FIRMWARE_WORDS, f"the words in the log of {chosen}")
    for camera in addresses:
        if camera != chosen:
            window.require(firmware_words(cameras, camera) == [], f"camera {camera} took firmware words too")


@journey
def close_during_job(j):
    """Close through the window system while a firmware upgrade streams its words: "Are you sure ?" opens
    mid-stream, No: the stream goes on, every word reaches the camera in order and the upgrade completes; then
    "Close" while idle ends the program without a question."""
    cameras = j.cameras([CAMERA], "--quiet-ms", "0", "--delay-ms", str(SLOW_WORD_MS))
    program = j.program(last_ip=CAMERA)  # the typed address: the job adds the camera itself
    window = MainWindow(j.desktop, program.start())
    words = LONG_FIRMWARE_WORDS
    window.click_button("Upgrade Firmware")
    window.choose_file(firmware_file(j, "5800", words))
    # The request log tells at once; the window answers the bus only between words.
    wait_for(lambda: firmware_words(cameras, CAMERA), "the first firmware words")
    window.require(not window.enabled("Close"), '"Close" enabled while a job runs')
    window.close_by_window_system()
    wait_for(window.question, f"the question {QUESTION!r}")
    # The open box holds the stream: these are the words that came before the answer.
    at_question = len(firmware_words(cameras, CAMERA))
    window.require(at_question < len(words),
                   f"the question opened only after the stream: all {len(words)} words had reached the camera")
    window.answer("No")
    window.wait_status("Firmware upgrade successful")
    # The simulator writes its log a tenth of a second late: once it shows the verification, it shows every word.
    wait_for(lambda: upgrade_verified(cameras, CAMERA), "the upgrade's verification in the camera's log")
    streamed = firmware_words(cameras, CAMERA)
    window.require(streamed == words, f"the camera took {len(streamed)} words, not the file's {len(words)} in order")
    window.require(len(streamed) - at_question > at_question,
                   f"{len(streamed) - at_question} words came after No, no more than the {at_question} before it")
    close_without_question(window, program, "after the job")
    ended(program, "Close after the job", CAMERA)


@journey
def sigterm_while_asking(j):
    """SIGTERM while "Are you sure ?" is open over a running upgrade: the box goes, the program ends through its
    normal shut-down with status 0, last_ip stored and the temporary adapter addresses removed."""
    program, window = long_job_after_search(j)
    window.close_by_window_system()
    wait_for(window.question, f"the question {QUESTION!r}")
    program.send(signal.SIGTERM)
    ended(program, "SIGTERM while the question was open", CAMERA)
    no_temporary_addresses("SIGTERM while the question was open")


@journey
def sigterm_during_job(j):
    """SIGTERM while an upgrade waits for its camera: the job stops and the program ends through its normal
    shut-down with status 0, last_ip stored and the temporary adapter addresses removed."""
    program, _ = long_job_after_search(j)
    program.send(signal.SIGTERM)
    ended(program, "SIGTERM during the job", CAMERA)
    no_temporary_addresses("SIGTERM during the job")


@journey
def state_load_one_camera(j):
    """A state load into one ticked camera while another row is clicked during the load: the load writes the
    first camera alone, and the clicked one not at all."""
    first, second = "127.0.0.2", "127.0.0.3"
    # Each answer comes late, so that the load lasts a few seconds.
    cameras = j.cameras([first, second], "--delay-ms", "25")
    program = j.program(last_ip=UNLISTED_IP)
    window = MainWindow(j.desktop, program.start())
    window.search(2)
    window.click_row(first)
    state = state_file(j)
    other_row = window.row(second)  # looked up while idle: the busy program answers the bus slowly
    window.menu("Options", "State", "Load")
    window.choose_file(state.path)
    # The request log tells at once; the busy program answers the bus only between its steps, one read a step.
    wait_for(lambda: state_writes(cameras, first), "the load's start")
    j.desktop.click(*other_row["point"])
    written_at_click = len(state_writes(cameras, first))
    # The row must be ticked while the load runs, else the load could not have written it anyway; and the wait for
    # the load's end must not hold from the start.
    wait_for(lambda: window.is_ticked(other_row), f"the row of {second} ticked")
    window.require(not window.enabled("Close"),
                   f'"Close" was enabled once the row of {second} was ticked: the load was over, or left it enabled')
    wait_for(lambda: window.enabled("Close"), "the load's end")
    window.require(written_at_click <= len(state.lines) // 2,
                   f"{written_at_click} of {len(state.lines)} registers were loaded at the click: too late")
    window.require(window.ticked() == [second], f"the ticked rows are {window.ticked()}, not the clicked {second}")
    window.wait_status("completed")
    wait_for(lambda: state_writes(cameras, first) == state.lines, "the file's registers in the first camera's log")
    written = state_writes(cameras, second)
    window.require(written == [], f"the load wrote {len(written)} registers of the camera clicked during it")


@journey
@other_users
def desktop_user(j):
    """The README's desktop user: the built program copied into a folder, the address helper beside it runnable by
    one group alone and holding CAP_NET_ADMIN, the window started as a user of that group. The search adds the
    temporary addresses through the helper and "Close" removes them; the window holds no capability, and a Qt plugin
    of the user's own (QT_PLUGIN_PATH) loads into it and gains nothing beyond the user's rights."""
    veth_pair()
    user = j.desktop_user()
    program_copy = install_for_desktop_user(j, user)
    probe_file = os.path.join(user.home, "capprobe.txt")
    j.cameras([CAMERA])
    program = j.program(last_ip=UNLISTED_IP, binary=program_copy, user=user,
                        env=user_plugin(j, user, f"{PROBE_ADAPTER}:{probe_file}"))
    window = MainWindow(j.desktop, program.start())
    window.require(process_status(program.process.pid)["Uid"].split()[1] == str(user.uid),
                   "the window does not run as the desktop user")
    window.require(capabilities(program.process.pid) == 0, "the window holds capabilities: "
                   f"CapEff {capabilities(program.process.pid):016x}")
    window.require(os.path.exists(probe_file), "the user's plugin did not load into the window")
    with open(probe_file) as file:
        probe = file.read().split("\n")
    window.require(probe[:2] == ["CapEff:\t0000000000000000", "change: EPERM"],
                   f"the user's plugin gained rights in the window: {probe[:2]}")

    window.search(1)
    window.require(temporary_addresses() == ["1.1.1.4", "1.1.2.3"],
                   f"the search left the temporary addresses {temporary_addresses()}")
    helpers = processes_named(NETADMIN)
    window.require(len(helpers) == 1, f"{len(helpers)} address helpers run, not one")
    window.require(capabilities(helpers[0]) == 1 << CAP_NET_ADMIN,
                   f"the helper's capabilities are {capabilities(helpers[0]):016x}, not CAP_NET_ADMIN alone")
    close_without_question(window, program, "after the search")
    ended(program, "Close after the search", UNLISTED_IP)
    no_temporary_addresses("Close after the search")


@journey
def slow_address_helper(j):
    """Beside an address helper that answers every request "failed" 1.5 s late, a search over two adapters of one
    network holds the window up one answer wait (6 s) at most, not 1.5 s for each of its 64 requests: the camera is
    listed in time, the helper was asked only what fits into that wait, and "Close" ends the program at once."""
    veth_pair()
    requests = j.path("helper-requests.txt")
    program_copy = beside_slow_helper(j, requests)
    j.cameras([CAMERA])
    program = j.program(last_ip=UNLISTED_IP, binary=program_copy)
    window = MainWindow(j.desktop, program.start())
    started = time.monotonic()
    window.search(1)
    took = time.monotonic() - started
    with open(requests) as file:
        asked = file.read().splitlines()
    window.require(asked and asked[0].startswith("add "), f"the search asked the helper {asked}, not for an address")
    window.require(len(asked) <= HELPER_ANSWER_WAIT_S // SLOW_HELPER_ANSWER_S + 1,
                   f"the search asked the slow helper {len(asked)} times")
    window.require(took < HELPER_ANSWER_WAIT_S + SEARCH_SLACK_S, f"the search took {took:.1f} s")
    close_without_question(window, program, "after the search")
    ended(program, "Close after the search", UNLISTED_IP)


# ---- steps and files the journeys share ----

def veth_pair():
    """Two adapters of one network: the ends of a veth pair."""
    for command in ("ip link add e2e0 type veth peer name e2e1", "ip addr add 10.70.0.1/24 dev e2e0",
                    "ip addr add 10.70.0.2/24 dev e2e1", "ip link set e2e0 up", "ip link set e2e1 up"):
        subprocess.run(command.split(), check=True)


def install_for_desktop_user(j, user):
    """The README's steps: the program and the helper copied into a folder, the helper given to the group, closed
    to others, and given CAP_NET_ADMIN; the helpers' turn file made beside it as the build makes it, and given to the
    group. Returns the program's copy."""
    folder = j.path("bin", "")
    program = shutil.copy(j.program_path, folder)
    helper = shutil.copy(j.netadmin_path, folder)
    os.chown(helper, 0, user.group_id)
    os.chmod(helper, 0o750)
    subprocess.run(["setcap", "cap_net_admin+ep", helper], check=True)
    turn = os.path.join(folder, TURN_FILE)
    subprocess.run(["sh", CREATE_TURN_FILE, turn], check=True)
    os.chown(turn, 0, user.group_id)
    os.chmod(turn, 0o640)
    return program


def beside_slow_helper(j, requests):
    """The program copied into a folder beside a stand-in address helper that records each request in `requests`
    and answers it "failed" after a while. Returns the program's copy."""
    folder = j.path("slow", "")
    program = shutil.copy(j.program_path, folder)
    helper = os.path.join(folder, NETADMIN)
    with open(helper, "w") as file:
        file.write(f"#!/bin/sh\nwhile read -r line; do\n  echo \"$line\" >> {requests}\n"
                   f"  /bin/sleep {SLOW_HELPER_ANSWER_S}\n  echo 'failed slowly'\ndone\n")
    os.chmod(helper, 0o755)
    open(requests, "w").close()
    return program


def user_plugin(j, user, argument):
    """The probe plugin in a plugin folder of the user's own, and the variables that load it into the window."""
    plugins = os.path.join(user.home, "plugins")
    os.makedirs(os.path.join(plugins, "generic"))
    shutil.copy(j.probe_path, os.path.join(plugins, "generic"))
    for folder, _, files in os.walk(user.home):
        for name in [folder, *(os.path.join(folder, f) for f in files)]:
            os.chown(name, user.uid, user.gid)
    return {"QT_PLUGIN_PATH": plugins, "QT_QPA_GENERIC_PLUGINS": f"{PROBE_KEY}:{argument}"}


def process_status(pid):
    """The fields of /proc/PID/status."""
    with open(f"/proc/{pid}/status") as file:
        return dict(line.rstrip("\n").split(":\t", 1) for line in file if ":\t" in line)


def capabilities(pid):
    return int(process_status(pid)["CapEff"], 16)


def processes_named(name):
    """The ids of the processes whose command name is `name` (as the kernel keeps it, at most 15 characters)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as file:
                if file.read().strip() == name[:15]:
                    found.append(int(entry))
        except (FileNotFoundError, NotADirectoryError, ProcessLookupError):
            continue
    return found


def long_job_after_search(j):
    """Two adapters of one network (the ends of a veth pair), a search that gives them temporary addresses, a row
    clicked and its firmware upgrade waiting for a camera that stays quiet for long after the burn command."""
    veth_pair()
    j.cameras([CAMERA], "--quiet-ms", "60000")
    program = j.program(last_ip=UNLISTED_IP)
    window = MainWindow(j.desktop, program.start())
    window.search(1)
    window.require(temporary_addresses() == ["1.1.1.4", "1.1.2.3"],
                   f"the search left the temporary addresses {temporary_addresses()}")
    window.click_row(CAMERA)
    window.click_button("Upgrade Firmware")
    window.choose_file(firmware_file(j, "5800"))
    window.wait_status("Verifying firmware upgrade.")
    return program, window


def close_without_question(window, program, when):
    window.click_button("Close")
    # Seen by the window system: the accessibility bus fails the reads of a program that leaves it.
    wait_for(lambda: not program.running() or window.question_shown(), "the program's end")
    window.require(not program.running(), f'"Close" {when} asked "{QUESTION}"')


def ended(program, cause, last_ip):
    """The program ended with status 0 after the cause, and stored the IP boxes' address."""
    status = program.exit_status(f"the program's end after {cause}")
    if status != 0:
        raise JourneyFailed(f"exit status {status} after {cause}, not 0")
    if program.settings().get("last_ip") != last_ip:
        raise JourneyFailed(f"Tessaru.ini holds {program.settings()} after {cause}, not last_ip={last_ip}")


def no_temporary_addresses(cause):
    if temporary_addresses():
        raise JourneyFailed(f"the temporary addresses {temporary_addresses()} stayed after {cause}")


def temporary_addresses():
    shown = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True, check=True).stdout
    addresses = [line.split()[3].split("/")[0] for line in shown.splitlines()]
    return sorted(address for address in addresses if address.startswith(TEMPORARY_NETWORK))


def firmware_file(j, model, words=FIRMWARE_WORDS):
    """A firmware word file (a small one unless words are given) whose folder is named after the model number."""
    path = j.path("firmware", model, "fwupdate.txt")
    with open(path, "w") as file:
        file.write("".join(f"{word:04X}\n" for word in words))
    return path


def firmware_words(cameras, camera):
    return [value for page, register, value in cameras.register_writes(camera)
            if (page, register) == (FIRMWARE_PAGE, FIRMWARE_WORD_REGISTER)]


def upgrade_verified(cameras, camera):
    return any((int(r["page"]), int(r["register"])) == (RESULT_PAGE, RESULT_REGISTER) for r in cameras.requests()
               if r["camera"] == camera and r["access"] == "read")


def state_file(j):
    """A register state file of one page; its lines as (page, register, value), in file order."""
    lines = [(STATE_PAGE, register, 1000 + register) for register in STATE_REGISTERS]
    path = j.path("state.dat")
    with open(path, "w") as file:
        file.write("".join(f"{page}, {register}, {value}\n" for page, register, value in lines))
    return StateFile(path, STATE_PAGE, lines)


def state_writes(cameras, camera):
    return [write for write in cameras.register_writes(camera) if write[0] == STATE_PAGE]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("journey", choices=sorted(JOURNEYS))
    parser.add_argument("--program", required=True, help="the Tessaru binary")
    parser.add_argument("--camsim", required=True, help="the camsim command")
    parser.add_argument("--screenshots", required=True, help="the folder for a failed journey's screenshot")
    parser.add_argument("--netadmin", help="the address helper tessaru-netadmin (the desktop user's journey)")
    parser.add_argument("--probe", help="the probe plugin libcapprobe.so (the desktop user's journey)")
    args = parser.parse_args()
    isolate()
    # The program runs in a folder of its own: the paths must not be relative to this one.
    paths = [os.path.abspath(path) if path else None
             for path in (args.program, args.camsim, args.screenshots, args.netadmin, args.probe)]
    return Journey(args.journey, *paths).run(JOURNEYS[args.journey])


if __name__ == "__main__":
    sys.exit(main())
