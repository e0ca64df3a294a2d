"""5. Saves in a queue: twelve nodes of one board pressing Enter at once,
from the Enters to the last save done, over twelve times one node's save
alone, with every fsync slowed the same way for both by strace (a busy or
networked disk); with how many lines were kept and how many saves failed."""

import os
import select
import shutil
import statistics
import time

from common import (CLEAR, NAME_FIELD, QUESTION, SAVE_FAILED, Broken,
                    environment, kill, live, log, make_board, note, ratio_row,
                    spawn)

NAME = "saves"


class Node:
    """One run of the wall on a pseudo-terminal of its own, among others."""

    def __init__(self, argv, cwd, env):
        self.master, self.pid, self.started = spawn(argv, cwd, env, False)
        self.output = bytearray()
        self.arrivals = []
        self.open = True
        self.mark = 0

    def arrival_of(self, offset):
        for when, end in self.arrivals:
            if end > offset:
                return when
        return None


def pump(nodes, done, timeout, what):
    """Reads every node's terminal until `done(node)` holds for each."""
    deadline = time.perf_counter() + timeout
    while not all(done(node) for node in nodes):
        left = deadline - time.perf_counter()
        reading = [node for node in nodes if node.open]
        if left <= 0 or not reading:
            raise Broken(f"{what}: not every node got there; one wrote:\n"
                         f"{bytes(next(n for n in nodes if not done(n)).output[-300:])!r}")
        ready = select.select([node.master for node in reading], [], [], left)[0]
        now = time.perf_counter()
        for node in reading:
            if node.master not in ready:
                continue
            try:
                data = os.read(node.master, 65536)
            except OSError:  # EIO: the wall has gone
                data = b""
            if not data:
                node.open = False
            else:
                node.output += data
                node.arrivals.append((now, len(node.output)))


def end_nodes(nodes):
    """Hangs up on every node and reaps it; kills what lingers."""
    for node in nodes:
        os.close(node.master)
    deadline = time.perf_counter() + 10
    for node in nodes:
        while node.pid in live and time.perf_counter() < deadline:
            if os.waitpid(node.pid, os.WNOHANG)[0] == node.pid:
                live.discard(node.pid)
            else:
                time.sleep(0.01)
        kill(node.pid)


def save_round(argv, board, count):
    """`count` nodes of one board type a line each and press their last Enter
    at the same moment; from those Enters to the last save done (the clear
    that follows a save), and how many saves failed."""
    env = environment("C")
    nodes = [Node(argv, board, env) for _ in range(count)]
    try:
        pump(nodes, lambda node: QUESTION in node.output, 60, "the question")
        # Keys sent with the answer are dropped: the name waits for its field.
        for node in nodes:
            node.mark = len(node.output)
            os.write(node.master, b"y")
        pump(nodes, lambda node: NAME_FIELD in node.output[node.mark:], 30,
             "the name field")
        for k, node in enumerate(nodes, 1):
            node.text = f"line from node {k}".encode()
            node.mark = len(node.output)
            os.write(node.master, f"node{k}\r".encode() + node.text)
        pump(nodes, lambda node: node.text in node.output[node.mark:], 30,
             "typing")
        for node in nodes:
            node.mark = len(node.output)
        started = time.perf_counter()
        for node in nodes:
            os.write(node.master, b"\r")
        # A save is done when the screen clears after it: for the closing
        # screen, or for the error text.
        def saved(node):
            at = node.output.find(CLEAR, node.mark)
            return at >= 0 and len(node.output) >= at + len(CLEAR) + 40
        pump(nodes, saved, 120, "the saves")
        ends, failed = [], 0
        for node in nodes:
            at = node.output.find(CLEAR, node.mark)
            ends.append(node.arrival_of(at + len(CLEAR) - 1))
            failed += SAVE_FAILED in node.output[at:at + len(CLEAR) + 40]
        return max(ends) - started, failed
    finally:
        end_nodes(nodes)


def lines_kept(board, count):
    """How many of the nodes' lines the settings file holds."""
    with open(os.path.join(board, "QUIPWALL.INI"), errors="replace") as file:
        names = {line.split(" = ", 1)[1].rstrip("\n") for line in file
                 if line.startswith("WhoSay") and " = " in line}
    return sum(f"node{k}" in names for k in range(1, count + 1))


def saves_at_once(wall, scratch, strace, delay_us, rounds, singles, count=12):
    """Rounds of `count` saves at once against `singles` saves alone, every
    fsync slowed by `delay_us`; per round, the total over `count` times the
    median single save."""
    argv = [strace, "-f", "--seccomp-bpf", "-e", "trace=fsync", "-e",
            f"inject=fsync:delay_enter={delay_us}", "-o", "/dev/null", wall]
    found = {"ratio": [], "single": [], "together": [], "kept": [],
             "failed": 0, "count": count, "delay_us": delay_us}
    for _ in range(rounds):
        alone = []
        for _ in range(singles):
            took, failed = save_round(argv, make_board(scratch, "x"), 1)
            alone.append(took)
            found["failed"] += failed
        board = make_board(scratch, "x")
        together, failed = save_round(argv, board, count)
        found["failed"] += failed
        found["kept"].append(lines_kept(board, count))
        single = statistics.median(alone)
        found["single"].append(single)
        found["together"].append(together)
        found["ratio"].append(together / (count * single))
    return found


def measure(bench):
    """The rounds' figures; None when strace is not installed."""
    strace = shutil.which("strace")
    if not strace:
        return None
    wall = bench.wall()
    log("saves behind a slow disk ...")
    return saves_at_once(wall, bench.scratch, strace,
                         100000 if bench.short else 300000,
                         1 if bench.short else 3, 3)


def report(bench, saves):
    if saves is None:
        print("  5. saves in a queue: not measured, strace is not installed")
        return
    count = saves["count"]
    ratio_row(f"5. {count} saves at once / {count} x one save, fsync "
              f"+{saves['delay_us'] // 1000} ms", saves["ratio"], None, 1.2,
              "<= 1.2")
    single = statistics.median(saves["single"])
    together = statistics.median(saves["together"])
    note(f"one save alone {single * 1000:.0f} ms (median of each round's "
         f"median), {count} at once {together * 1000:.0f} ms in all; both "
         f"from the Enter to the clear after the save")
    note(f"lines kept: {', '.join(f'{kept} of {count}' for kept in saves['kept'])}"
         f"; saves failed: {saves['failed']}")
