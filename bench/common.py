"""What every figure of the benchmark shares: building, running a program on
a pseudo-terminal and timing it, the bench's board, and the report's rows.

A figure module (bench/figures/) uses only this and its own code; see
bench/README.md for how one is written.
"""

import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
BUILD = os.path.join(ROOT, "build-bench")
BUILD_STATIC = os.path.join(ROOT, "build-bench-static")
TOOLS = os.path.join(BUILD, "bench-tools")
FIXTURE = os.path.join(BENCH, "fixture")

QUESTION = b"\x1b[1;30maDD a LiNe ? "
SAVE_FAILED = b"Kind of an Error occured"
CLEAR = b"\x1b[2J\x1b[H"
# The cursor on the name field, in the colour typing echoes in.
NAME_FIELD = b"\x1b[21;21H\x1b[0;33m"
ROWS, COLUMNS = 25, 80

# Callers on modern terminals get UTF-8, which is also the heavier path: every
# PC character is translated and setlocale has a real locale to load.
LOCALE = "C.UTF-8"

TEN_CHARACTERS = "0123456789"

# A shared machine: as many jobs as a helper may take.
JOBS = str(min(os.cpu_count() or 2, 4))


class Broken(Exception):
    """The benchmark itself could not run; the figures are not to blame."""


def log(message):
    print(message, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- building


def run_quiet(command, what, cwd=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise Broken(f"{what} failed:\n{result.stdout}")


def cache_value(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    raise Broken(f"{key} missing from {build}/CMakeCache.txt")


def build_wall(source, build, static=False):
    """The release binary of the tree at `source`, built in `build`; its
    path."""
    run_quiet(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
               "-DBUILD_TESTING=OFF", f"-DQUIPWALL_STATIC={'ON' if static else 'OFF'}"],
              f"configuring {build}")
    # The import's own program too, which `quipwall --import` runs, where
    # the tree has one.
    targets = ["quipwall"]
    if os.path.exists(os.path.join(source, "import_main.cpp")):
        targets.append("quipwall-import")
    run_quiet(["cmake", "--build", build, "--target", *targets, "-j", JOBS],
              f"building {' and '.join(targets)} in {build}")
    return os.path.join(build, "quipwall")


def build_empty():
    """The empty C++ program, through the wall's compiler, flags and driver,
    for the heap's baseline; its path."""
    compiler = cache_value(BUILD, "CMAKE_CXX_COMPILER")
    empty_build = os.path.join(BUILD, "bench-empty")
    run_quiet(["cmake", "-S", os.path.join(BENCH, "empty"), "-B", empty_build,
               "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_CXX_COMPILER={compiler}"],
              "configuring the empty program")
    run_quiet(["cmake", "--build", empty_build, "-j", JOBS],
              "building the empty program")
    return os.path.join(empty_build, "empty")


def build_floor_writers():
    """bench/floor_writer.c, plain (cc -O2) and carrying the C++ runtime the
    wall loads, which tells what of the wall's start-up is the runtime's and
    what is its own: (plain, with the runtime)."""
    compiler = cache_value(BUILD, "CMAKE_CXX_COMPILER")
    os.makedirs(TOOLS, exist_ok=True)
    source = os.path.join(BENCH, "floor_writer.c")
    floor_c = os.path.join(TOOLS, "floor_writer")
    run_quiet(["cc", "-O2", "-o", floor_c, source], "building the floor writer")
    floor_cxx = os.path.join(TOOLS, "floor_writer_cxx")
    run_quiet([compiler, "-x", "c++", "-O2", "-o", floor_cxx, source,
               "-Wl,--no-as-needed", "-lstdc++", "-lm", "-Wl,--as-needed"],
              "building the floor writer with the C++ runtime")
    return floor_c, floor_cxx


# ---------------------------------------------------------------- the bench


class Bench:
    """One invocation of the benchmark: its options, its scratch folder, the
    programs built (each once, when a figure first asks for it), and the
    measurements that more than one figure reads.

    `short`: one quick round, as CI runs it; `runs`: runs of each closing
    screen."""

    def __init__(self, short=False, runs=None):
        self.short = short
        self.runs = runs or (1 if short else 5)
        # Pairs cost milliseconds each, and one alone is all noise.
        self.pairs = 11 if short else 41
        self.settings = ["x"] if short else ["", TEN_CHARACTERS]
        self.scratch = tempfile.mkdtemp(prefix="quipwall-bench-")
        self._made = {}

    def once(self, key, make):
        """`make()`'s value, computed at the first call for `key`."""
        if key not in self._made:
            self._made[key] = make()
        return self._made[key]

    def wall(self):
        """The release binary, dynamically linked, in build-bench."""
        def make():
            log("building the release binary in build-bench ...")
            return build_wall(ROOT, BUILD)
        return self.once("wall", make)

    def static_wall(self):
        """The wall linked fully statically, as the release archives have it."""
        def make():
            log("building the static release binary in build-bench-static ...")
            return build_wall(ROOT, BUILD_STATIC, static=True)
        return self.once("static wall", make)

    def empty(self):
        self.wall()
        return self.once("empty", build_empty)

    def floor_writers(self):
        self.wall()
        return self.once("floor writers", build_floor_writers)

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


# ---------------------------------------------------------------- the wall


def make_board(scratch, setting):
    """A fresh copy of the bench board with the given pause setting."""
    board = tempfile.mkdtemp(prefix="board-", dir=scratch)
    for name in os.listdir(FIXTURE):
        shutil.copy(os.path.join(FIXTURE, name), board)
    settings = os.path.join(board, "QUIPWALL.INI")
    with open(settings, newline="") as file:
        lines = file.read().split("\n")
    lines = [f"Scrolldelay = {setting}" if line.startswith("Scrolldelay =")
             else line for line in lines]
    with open(settings, "w", newline="") as file:
        file.write("\n".join(lines))
    return board


def environment(locale=LOCALE):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": locale,
            "TERM": "ansi"}


# ---------------------------------------------------------------- running

live = set()  # children started and not yet reaped, to clean up after a break


class Run:
    def __init__(self):
        self.started = 0.0
        self.question = None   # when the question had been read in full
        self.question_end = None
        self.exited = None
        self.output = bytearray()
        self.arrivals = []     # (time read, output length after the read)
        self.status = None
        self.usage = None

    def arrival_of(self, offset):
        """When the byte at `offset` was read from the terminal."""
        for when, end in self.arrivals:
            if end > offset:
                return when
        return None


def spawn(argv, cwd, env, raw):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS,
                                                       0, 0))
    if raw:
        # The floor writer does not set the terminal up itself; without this
        # the line discipline would turn its line feeds into two bytes.
        tty.setraw(slave)
    actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
    here = os.getcwd()
    os.chdir(cwd)  # posix_spawn has no working directory of its own
    try:
        started = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions,
                             setsid=True)
    finally:
        os.chdir(here)
    live.add(pid)
    os.close(slave)
    return master, pid, started


def kill(pid):
    if pid in live:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except OSError:
            pass
        live.discard(pid)


def kill_all():
    for pid in list(live):
        kill(pid)


def watch(argv, master, pidfd, started, timeout, output, on_read):
    """Reads the terminal `master` into `output` until the run of `argv`
    behind `pidfd` has ended, calling `on_read(now, data)` after each read;
    `on_read` returns True once it has hung the terminal up. Broken when it
    has not ended `timeout` seconds after `started`. Returns when the run was seen to end, and whether the
    terminal was still being read then."""
    deadline = started + timeout
    reading = True
    while True:
        watched = [pidfd] + ([master] if reading else [])
        left = deadline - time.perf_counter()
        ready = select.select(watched, [], [], max(left, 0))[0]
        now = time.perf_counter()
        if not ready:
            raise Broken(f"{os.path.basename(argv[-1])} did not end within "
                         f"{timeout:.0f} s; it wrote:\n"
                         f"{bytes(output[-400:])!r}")
        if reading and master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the last holder of the terminal left
                data = b""
            if not data:
                reading = False
            else:
                output += data
                if on_read(now, data):
                    reading = False
            continue  # the output first, then whether it has ended
        if pidfd in ready:
            return now, reading


def run(argv, cwd, env, *, answer=None, hang_up=False, raw=False,
        timeout=30.0):
    """Runs `argv` on a fresh 80x25 pseudo-terminal and watches it. At the
    question it types `answer`, or hangs up when `hang_up` is set."""
    master, pid, started = spawn(argv, cwd, env, raw)
    result = Run()
    result.started = started
    pidfd = os.pidfd_open(pid)
    hung_up = False

    def on_read(now, data):
        nonlocal hung_up
        result.arrivals.append((now, len(result.output)))
        if result.question is None:
            at = result.output.find(
                QUESTION, max(0, len(result.output) - len(data) - len(QUESTION)))
            if at >= 0:
                result.question = now
                result.question_end = at + len(QUESTION)
                if hang_up:
                    os.close(master)
                    hung_up = True
                elif answer is not None:
                    os.write(master, answer)
        return hung_up

    try:
        result.exited, reading = watch(argv, master, pidfd, started, timeout,
                                       result.output, on_read)
        while reading:  # whatever was left when it ended
            if not select.select([master], [], [], 0)[0]:
                break
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            result.output += data
            result.arrivals.append((time.perf_counter(), len(result.output)))
        _, result.status, result.usage = os.wait4(pid, 0)
        live.discard(pid)
    finally:
        os.close(pidfd)
        if not hung_up:
            os.close(master)
        kill(pid)
    return result


class Save:
    """When a whole run that saved a line did what: `started`, `question`
    (read in full), `enter` (the last Enter sent), `clear` (the closing
    screen's clear read), `last` (its last byte read), `exited`."""

    def __init__(self):
        self.started = self.question = self.enter = None
        self.clear = self.last = self.exited = None
        self.output = bytearray()
        self.status = None


def run_save(argv, cwd, env, name=b"bench", text=b"a line for the bench",
             timeout=60.0):
    """Runs `argv` on a fresh 80x25 pseudo-terminal, answers its question,
    types a line and watches the run to its end; a Save."""
    master, pid, started = spawn(argv, cwd, env, False)
    found = Save()
    found.started = started
    pidfd = os.pidfd_open(pid)
    # Each step: what must have arrived since the last mark, then what to
    # type (None: only watch).
    steps = [(QUESTION, b"y"), (NAME_FIELD, name + b"\r" + text), (text, b"\r"),
             (CLEAR, None)]
    mark = 0

    def on_read(now, data):
        nonlocal mark
        found.last = now
        while steps and steps[0][0] in found.output[mark:]:
            wanted, typed = steps.pop(0)
            at = found.output.index(wanted, mark)
            mark = at + len(wanted)
            if wanted == QUESTION:
                found.question = now
            elif wanted == CLEAR:
                found.clear = now
            if typed is not None:
                if typed == b"\r":
                    found.enter = time.perf_counter()
                os.write(master, typed)
        return False

    try:
        found.exited, _ = watch(argv, master, pidfd, started, timeout,
                                found.output, on_read)
        _, found.status, _ = os.wait4(pid, 0)
        live.discard(pid)
    finally:
        os.close(pidfd)
        os.close(master)
        kill(pid)
    if found.clear is None:
        raise Broken(f"{os.path.basename(argv[-1])} saved no line; it wrote:\n"
                     f"{bytes(found.output[-400:])!r}")
    return found


def question_after(argv, board, env, raw=False):
    """A run of `argv` in `board` up to the question, hung up on there; its
    Run, which has asked the question."""
    result = run(argv, board, env, hang_up=True, raw=raw)
    if result.question is None:
        raise Broken(f"{' '.join(os.path.basename(a) for a in argv)} never "
                     f"asked the question; it wrote:\n"
                     f"{bytes(result.output[-400:])!r}")
    return result


def time_to_question(argv, board, env, raw=False):
    """Seconds from the start of `argv` to its question having arrived."""
    result = question_after(argv, board, env, raw)
    return result.question - result.started


def interleaved(measures, pairs):
    """`pairs` rounds of every measure in `measures` ({name: () -> seconds}),
    one after another, the order turned round each round so that none always
    gets the warmer machine; each is run once first to warm it. A list of
    rounds, each {name: seconds}."""
    names = list(measures)
    for name in names:
        measures[name]()
    rounds = []
    for i in range(pairs):
        order = names if i % 2 == 0 else list(reversed(names))
        rounds.append({name: measures[name]() for name in order})
    return rounds


# ---------------------------------------------------------------- report

WIDTH = 50


def median_and_spread(values):
    return statistics.median(values), min(values), max(values)


def header():
    """The report's first lines, before any figure's rows."""
    print()
    print(f"quipwall bench: release build in build-bench, {COLUMNS}x{ROWS} "
          f"pseudo-terminal, LANG={LOCALE} unless said, medians")
    print(f"  {'figure':<{WIDTH}} {'median':>9}  {'goal':<12} {'met':<4} "
          f"{'runs':>4}  spread (min .. max)")


def row(figure, value, goal, met, runs, spread=""):
    print(f"  {figure:<{WIDTH}} {value:>9}  {goal:<12} "
          f"{'yes' if met else 'NO':<4} {runs:>4}  {spread}")


def note(text):
    print(f"  {'':<3}{text}")


def ratio_row(figure, values, low, high, goal, digits=3):
    middle, least, most = median_and_spread(values)
    met = (low is None or middle >= low) and middle <= high
    row(figure, f"{middle:.{digits}f}", goal, met, len(values),
        f"{least:.{digits}f} .. {most:.{digits}f}")


def setting_name(setting):
    if not setting:
        return "empty"
    return f"{len(setting)} char" + ("s" if len(setting) != 1 else "")
