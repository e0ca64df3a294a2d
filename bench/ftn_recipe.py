"""Two boards of an FTN network on 127.0.0.1 as docs/network.md's crashmail
and binkd recipe sets them up, for the network's timing figures: the
guide's files and commands in its order, the sysop's own folders, host
names and port replaced by the bench's (as tests/guide_recipe.cpp does for
the suite), binkd started as the recipe's service runs it, and systemd's
part for quipwall-import.path stood in for as systemd does it (inotify on
the glob's folder, the service's commands as its file says, the globs
looked at again as soon as the service ends).

    boards = Network(scratch, wall)      # both boards, set up
    boards.start()                       # binkd serving, the path units
    ...                                  # callers save on boards.a.door
    boards.stop()
"""

import ctypes
import glob
import os
import re
import select
import shlex
import socket
import subprocess
import threading
import time

from common import ROOT, Broken

SECTION = "## crashmail and binkd (tried)"
MAIL, DOOR, PROGRAM = "/var/spool/ftn", "/bbs/doors/quipwall", "/usr/bin/quipwall"
LISTEN, PORT = "*:24554", ":24554"
NOT_TO_STAY = ("/var/spool", "/bbs/", "example.org", "24554")
COMMAND_HANG = 120  # seconds: a safety net, never what a figure times


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return free_port() if port == 24554 else port


def host_of(board):
    return f"board-{board.lower()}.example.org"


def blocks(guide):
    """The section's code blocks, each a list of lines without the indent."""
    lines = guide.split("\n")
    found, block = [], []
    inside = False
    for line in lines:
        if line == SECTION:
            inside = True
            continue
        if inside and line.startswith("## "):
            break
        if not inside:
            continue
        if line.startswith("    "):
            block.append(line[4:])
        elif line == "" and block:
            block.append("")
        elif block:
            while block and block[-1] == "":
                block.pop()
            found.append(block)
            block = []
    if block:
        found.append(block)
    return found


def unit_values(text):
    """A unit file's settings: {(section, key): [values]} as systemd reads
    them, an empty value clearing what came before."""
    values, section = {}, ""
    for line in text.split("\n"):
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
            continue
        if "=" in line:
            key, value = (part.strip() for part in line.split("=", 1))
            if value:
                values.setdefault((section, key), []).append(value)
            else:
                values[(section, key)] = []
    return values


def milliseconds(value):
    match = re.fullmatch(r"(\d+)\s*(ms|s|sec|min|m|h)?", value)
    if not match:
        raise Broken(f"a time systemd reads that the bench does not: {value}")
    scale = {None: 1000, "s": 1000, "sec": 1000, "ms": 1, "min": 60000, "m": 60000,
             "h": 3600000}
    return int(match.group(1)) * scale[match.group(2)]


class Board:
    """One board of the recipe: its mail in `root`, its door in `door`."""

    def __init__(self, name, root, door, wall):
        self.name, self.root, self.door, self.wall = name, root, door, wall
        self.port = free_port()
        self.started = set()    # the units the recipe's root commands start
        self.mailer_unit = {}   # binkd.service's drop-ins, read in turn
        self.mailer = None
        self.path_unit = None

    def fill(self, text, ports):
        for host, port in ports.items():
            text = text.replace(host + PORT, f"127.0.0.1:{port}")
        text = text.replace(LISTEN, f"127.0.0.1:{self.port}")
        text = text.replace(MAIL, self.root).replace(DOOR, self.door)
        text = text.replace(PROGRAM, self.wall)
        for left in NOT_TO_STAY:
            if left in text:
                raise Broken(f"the bench knows nothing to put in the place of {left!r} in:\n"
                             f"{text}")
        return text

    def set_up(self, guide, ports):
        """The recipe's steps for this board, in the guide's order."""
        own = False
        for block in blocks(guide):
            first = block[0]
            if len(first) < 2 or first[0] not in "#;" or first[1] != " ":
                continue
            says = first[2:]
            body = "\n".join(block[1:]) + "\n"
            if says == "on each board, as root":
                self.as_root(self.fill(body, ports))
            elif says.startswith("on each board, as the user "):
                done = subprocess.run(["/bin/sh", "-e", "-c", self.fill(body, ports)],
                                      cwd=self.root, capture_output=True, text=True)
                if done.returncode != 0:
                    raise Broken(f"the recipe's commands on board {self.name}: "
                                 f"{done.stdout}{done.stderr}")
            elif says.startswith("/") and (says.endswith(", board " + self.name)
                                           or says.endswith(", on each board")):
                own = own or says.endswith(", board " + self.name)
                path = self.fill(says.split(",")[0], ports)
                text = self.fill("\n".join(block) + "\n", ports)
                if path.startswith("/etc/systemd/system/binkd.service.d/"):
                    self.mailer_unit[path] = text
                elif path.startswith(self.root + "/") or path.startswith(self.door + "/"):
                    with open(path, "w") as file:
                        file.write(text)
                else:
                    raise Broken(f"the recipe writes {path}, which the bench knows nothing of")
        if not own:
            raise Broken(f"docs/network.md's recipe has no files for board {self.name}")
        self.ports = ports

    def as_root(self, commands):
        for line in commands.split("\n"):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[:2] == ["install", "-d"]:
                os.makedirs(words[-1], exist_ok=True)
            elif words == ["systemctl", "daemon-reload"]:
                pass
            elif words[0] == "systemctl" and words[1] in ("start", "restart"):
                self.started.update(words[2:])
            elif words[:3] == ["systemctl", "enable", "--now"]:
                self.started.update(words[3:])
            else:
                raise Broken(f"the bench cannot stand in for the recipe's {line!r}")

    def start_mailer(self):
        if "binkd.service" not in self.started:
            raise Broken("the recipe never starts binkd.service")
        values = {}
        for text in self.mailer_unit.values():
            for key, found in unit_values(text).items():
                values[key] = found if found else []
        command = values.get(("Service", "ExecStart"))
        if not command:
            raise Broken("the recipe gives binkd.service no ExecStart= of its own")
        argv = shlex.split(command[-1])
        self.mailer_output = open(os.path.join(self.root, "binkd.out"), "w")
        self.mailer = subprocess.Popen(argv, cwd=self.root, stdout=self.mailer_output,
                                       stderr=subprocess.STDOUT)
        deadline = time.monotonic() + COMMAND_HANG
        while time.monotonic() < deadline:
            if self.mailer.poll() is not None:
                break
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.02)
        raise Broken(f"binkd of board {self.name} does not listen: "
                     f"{open(os.path.join(self.root, 'binkd.out')).read()}")

    def start_path_unit(self):
        if "quipwall-import.path" not in self.started:
            raise Broken("the recipe never starts quipwall-import.path")
        examples = os.path.join(ROOT, "release", "examples")
        with open(os.path.join(examples, "quipwall-import.path")) as file:
            path = unit_values(self.fill(file.read(), self.ports))
        service_name = path.get(("Path", "Unit"), ["quipwall-import.service"])[-1]
        with open(os.path.join(examples, service_name)) as file:
            service = unit_values(self.fill(file.read(), self.ports))
        self.path_unit = PathUnit(path, service)

    def stop(self):
        if self.path_unit:
            self.path_unit.stop()
        if self.mailer and self.mailer.poll() is None:
            self.mailer.terminate()
            try:
                self.mailer.wait(10)
            except subprocess.TimeoutExpired:
                self.mailer.kill()
                self.mailer.wait()

    def mailer_imports(self):
        """The summary lines of the imports binkd's exec ran."""
        with open(os.path.join(self.root, "binkd.out"), errors="replace") as file:
            return [line for line in file.read().split("\n")
                    if line.startswith("quipwall: import: ")]

    def calls(self):
        """How many sessions binkd had that sent or received files."""
        with open(os.path.join(self.root, "binkd.log"), errors="replace") as file:
            return len(re.findall(r"done \((?:to|from) [^,]*, OK, S/R: (?!0/0 )", file.read()))


IN_EVENTS = 0x100 | 0x80 | 0x4 | 0x200 | 0x40 | 0x400 | 0x800  # create, moved to, attrib, ...


class PathUnit:
    """systemd's part for one path unit and its oneshot service."""

    def __init__(self, path, service):
        self.globs = path.get(("Path", "PathExistsGlob"), [])
        self.commands = [shlex.split(value.lstrip("-@:+!"))
                         for value in service.get(("Service", "ExecStart"), [])]
        self.folder = service.get(("Service", "WorkingDirectory"), ["/"])[-1]
        self.start_limit = (milliseconds(service.get(("Unit", "StartLimitIntervalSec"),
                                                     ["10s"])[-1]),
                            int(service.get(("Unit", "StartLimitBurst"), ["5"])[-1]))
        self.trigger_limit = (milliseconds(path.get(("Path", "TriggerLimitIntervalSec"),
                                                    ["2s"])[-1]),
                              int(path.get(("Path", "TriggerLimitBurst"), ["200"])[-1]))
        if not self.globs or not self.commands:
            raise Broken("quipwall-import.path or its service names nothing to watch or run")
        libc = ctypes.CDLL(None, use_errno=True)
        self.inotify = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        for pattern in self.globs:
            folder = os.path.dirname(pattern)
            if self.inotify < 0 or libc.inotify_add_watch(self.inotify, folder.encode(),
                                                          IN_EVENTS) < 0:
                raise Broken(f"cannot watch {folder}")
        self.runs = []          # [(started, ended, [(status, output)])]
        self.stopped = ""       # why systemd would have stopped it
        self.running = False
        self._stop = False
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def matches(self):
        return any(glob.glob(pattern) for pattern in self.globs)

    def admit(self, starts, limit, what):
        interval, burst = limit
        now = time.monotonic()
        if starts and now - starts[0] > interval / 1000:
            starts.clear()
        if interval > 0 and burst > 0 and len(starts) >= burst:
            self.stopped = f"{what}: {burst} starts within {interval} ms"
            return False
        starts.append(now)
        return True

    def watch(self):
        starts, triggers = [], []
        while not self._stop:
            if self.matches():
                if not (self.admit(triggers, self.trigger_limit, "the trigger limit")
                        and self.admit(starts, self.start_limit, "the start limit")):
                    return
                self.running = True
                started = time.perf_counter()
                ended = []
                for argv in self.commands:
                    done = subprocess.run(argv, cwd=self.folder, capture_output=True,
                                          text=True, errors="replace", timeout=COMMAND_HANG)
                    ended.append((done.returncode, done.stdout + done.stderr))
                    if done.returncode != 0:
                        break
                self.runs.append((started, time.perf_counter(), ended))
                self.running = False
                continue
            if select.select([self.inotify], [], [], 0.05)[0]:
                try:
                    while os.read(self.inotify, 4096):
                        pass
                except BlockingIOError:
                    pass

    def stop(self):
        self._stop = True
        self.thread.join()
        os.close(self.inotify)


class Network:
    """Boards A and B of the recipe, each the other's link."""

    def __init__(self, scratch, wall, make_door):
        with open(os.path.join(ROOT, "docs", "network.md")) as file:
            guide = file.read()
        self.boards = {}
        for name in ("A", "B"):
            root = os.path.join(scratch, f"board-{name.lower()}")
            os.makedirs(root)
            self.boards[name] = Board(name, root, make_door(), wall)
        ports = {host_of(name): board.port for name, board in self.boards.items()}
        for board in self.boards.values():
            board.set_up(guide, ports)
        self.a, self.b = self.boards["A"], self.boards["B"]

    def start(self):
        for board in self.boards.values():
            board.start_mailer()
        for board in self.boards.values():
            board.start_path_unit()

    def stop(self):
        for board in self.boards.values():
            board.stop()
