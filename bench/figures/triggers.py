"""10. The network at once: two boards on 127.0.0.1 set up as
docs/network.md's crashmail and binkd recipe says, with Debian's binkd and
crashmail, and nothing moving the mail but the recipe's triggers (the path
unit, stood in for as systemd does it; binkd serving, calling and running
its exec; no timer, no fixed sleep): the seconds from a caller's Enter on
board A to the line on board B's wall, median and worst of ten lines, each
saved after a pause of up to 3 s once the last one arrived (goals: <= 5 s,
<= 10 s); then a burst of a hundred lines saved on A within
a minute: the last one's Enter to B's wall (<= 10 s), whether B's log has
them in the order A saved them, each once, and how many imports they
started on each board (fewer than the lines: runs that pile up coalesce),
how many of those found one queued and ended at once, and binkd's calls.

A figure of seconds, not a ratio: the goal is the time a caller's line
takes to reach another board, the whole of what the boards do."""

import os
import random
import shutil
import statistics
import tempfile
import threading
import time

from common import Broken, environment, log, make_board, note, row, run_save
from ftn_recipe import Network

NAME = "triggers"

ARRIVAL_HANG = 120  # seconds: a safety net, never what is timed
LOOK_EVERY = 0.002  # seconds between looks at B's wall and log
PAUSE = 3.0  # the longest pause between one line's arrival and the next caller


class Arrivals:
    """When each line first showed on a board's wall, and the order of the
    network's lines in its log, looked at every LOOK_EVERY seconds."""

    def __init__(self, door):
        self.wall = os.path.join(door, "QUIPWALL.INI")
        self.log = os.path.join(door, "QUIPWALL.LOG")
        self.watched = set()
        self.on_wall = {}   # text: when first seen on the wall
        self.logged = []    # texts of the network's lines, in the log's order
        self._read = 0
        self._stop = False
        self._lock = threading.Lock()
        self.thread = threading.Thread(target=self.look, daemon=True)
        self.thread.start()

    def expect(self, texts):
        with self._lock:
            self.watched.update(texts)

    def look(self):
        while not self._stop:
            now = time.perf_counter()
            try:
                with open(self.wall, errors="replace") as file:
                    wall = file.read()
            except OSError:
                wall = ""
            with self._lock:
                for text in self.watched - self.on_wall.keys():
                    if f"= {text}\n" in wall:
                        self.on_wall[text] = now
            try:
                with open(self.log, "rb") as file:
                    file.seek(self._read)
                    more = file.read()
            except OSError:
                more = b""
            end = more.rfind(b"\n") + 1
            self._read += end
            for line in more[:end].decode(errors="replace").split("\n"):
                fields = line.split("\t")
                if len(fields) == 6 and fields[1] == "net":
                    with self._lock:
                        self.logged.append(fields[5])
            time.sleep(LOOK_EVERY)

    def wait_for(self, test, what):
        deadline = time.monotonic() + ARRIVAL_HANG
        while time.monotonic() < deadline:
            with self._lock:
                if test():
                    return
            time.sleep(0.01)
        raise Broken(f"{what} within {ARRIVAL_HANG} s")

    def stop(self):
        self._stop = True
        self.thread.join()


def saves_logged(door):
    """The texts of the lines callers saved on a board, in the log's order."""
    with open(os.path.join(door, "QUIPWALL.LOG"), errors="replace") as file:
        return [fields[5] for fields in (line.split("\t") for line in file.read().split("\n"))
                if len(fields) == 6 and fields[1] == "add"]


def imports(summaries):
    """(runs, of which queued) of import summary lines."""
    queued = sum("one import is queued already" in line for line in summaries)
    return len(summaries), queued


def path_unit_summaries(board):
    return [output.split("\n")[0] for _, _, ended in board.path_unit.runs
            for status, output in ended[:1]]


def burst(net, wall, arrivals, count, within):
    """`count` callers saving on A one after another within `within`
    seconds, each on a terminal of their own; their Enters, by text."""
    texts = [f"burst line {k:03d}" for k in range(count)]
    arrivals.expect(texts)
    enters, faults = {}, []

    def caller(k):
        try:
            found = run_save([wall], net.a.door, environment("C"),
                             name=f"b{k:03d}".encode(), text=texts[k].encode())
            enters[texts[k]] = found.enter
        except Broken as broken:
            faults.append(str(broken))

    started = time.perf_counter()
    callers = []
    for k in range(count):
        wait = started + k * within / count - time.perf_counter()
        if wait > 0:
            time.sleep(wait)  # the callers' pace, not the network's
        callers.append(threading.Thread(target=caller, args=(k,)))
        callers[-1].start()
    for thread in callers:
        thread.join()
    if faults:
        raise Broken(f"a caller of the burst: {faults[0]}")
    arrivals.wait_for(lambda: len(set(arrivals.logged) & set(texts)) == count,
                      f"the burst's {count} lines did not all reach board B")
    return texts, enters


def measure(bench):
    if shutil.which("crashmail") is None or (shutil.which("binkd") is None
                                             and not os.path.exists("/usr/sbin/binkd")):
        log("binkd and crashmail are not installed: the two boards are not measured")
        return None
    wall = bench.wall()
    scratch = tempfile.mkdtemp(prefix="network-", dir=bench.scratch)
    net = Network(scratch, wall, lambda: make_board(bench.scratch, "x"))
    found = {}
    net.start()
    arrivals = Arrivals(net.b.door)
    try:
        lines = 3 if bench.short else 10
        latencies = []
        # Callers come when they come: a line saved just after the last one
        # arrived would meet binkd's look into the outbound at the same
        # moment every time.
        pace = random.Random(lines)
        for k in range(lines):
            time.sleep(pace.uniform(0, PAUSE))  # the callers' pace, not the network's
            text = f"line {k} from board A"
            arrivals.expect([text])
            saved = run_save([wall], net.a.door, environment("C"), text=text.encode())
            arrivals.wait_for(lambda: text in arrivals.on_wall,
                              f"{text!r} did not reach board B's wall")
            latencies.append(arrivals.on_wall[text] - saved.enter)
        found["latency"] = latencies
        a_before = len(net.a.path_unit.runs)
        b_before = len(net.b.mailer_imports())
        calls_before = net.a.calls()
        count, within = (20, 10.0) if bench.short else (100, 50.0)
        texts, enters = burst(net, wall, arrivals, count, within)
        last = max(texts, key=lambda text: enters[text])
        arrivals.wait_for(lambda: last in arrivals.on_wall,
                          "the burst's last line did not reach board B's wall")
        found["burst"] = {
            "count": count, "within": within,
            "last": arrivals.on_wall[last] - enters[last],
            "order": [t for t in arrivals.logged if t in enters] == [
                t for t in saves_logged(net.a.door) if t in enters],
            "once": all(arrivals.logged.count(t) == 1 for t in texts),
            "a": imports(path_unit_summaries(net.a)[a_before:]),
            "b": imports(net.b.mailer_imports()[b_before:]),
            "calls": net.a.calls() - calls_before,
            "stopped": net.a.path_unit.stopped or net.b.path_unit.stopped,
        }
    finally:
        arrivals.stop()
        net.stop()
    return found


def report(bench, found):
    if found is None:
        note("10. the network at once: binkd and crashmail are not installed")
        return
    latencies = found["latency"]
    middle, worst = statistics.median(latencies), max(latencies)
    spread = f"{min(latencies):.2f} .. {worst:.2f} s"
    row("10. Enter on A to B's wall, median", f"{middle:.2f} s", "<= 5 s", middle <= 5,
        len(latencies), spread)
    row("10. Enter on A to B's wall, worst", f"{worst:.2f} s", "<= 10 s", worst <= 10,
        len(latencies), spread)
    b = found["burst"]
    row(f"10. burst of {b['count']}: the last Enter to B's wall", f"{b['last']:.2f} s",
        "<= 10 s", b["last"] <= 10, 1)
    row(f"10. burst of {b['count']}: on B in A's order, each once",
        "yes" if b["order"] and b["once"] else "no", "yes", b["order"] and b["once"],
        b["count"], f"order {'kept' if b['order'] else 'broken'}, "
                    f"{'each once' if b['once'] else 'a line twice or missing'}")
    (a_runs, a_queued), (b_runs, b_queued) = b["a"], b["b"]
    row(f"10. burst of {b['count']}: imports on A / on B", f"{a_runs} / {b_runs}",
        f"< {b['count']} each", a_runs < b["count"] and b_runs < b["count"], b["count"],
        f"ended at once, one queued: {a_queued} / {b_queued}")
    note(f"the burst: {b['count']} callers within {b['within']:.0f} s, one every "
         f"{b['within'] / b['count']:.1f} s; A's binkd called B {b['calls']} times; on A "
         f"the path unit's runs (import, toss), on B the imports binkd's exec ran")
    if b["stopped"]:
        note(f"a path unit stopped as systemd would stop it: {b['stopped']}")
    note("recipe as in docs/network.md: binkd's rescan-delay 2 s, the toss script's "
         "tosses in seconds of their own")
