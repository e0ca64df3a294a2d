"""7. The sysop's commands: --list and --export on a full wall with a 10 MB
log over `cat` of the settings file, and each in milliseconds."""

import shutil
import statistics
import subprocess
import tempfile
import time

from common import Broken, make_board, note, ratio_row
from sysop_fixture import LOG_BYTES, LOG_USER, settings_rows, write_big_log

NAME = "sysop"


def measure(bench):
    """--list and --export on a full wall with a 10 MB log whose last twelve
    lines added the wall's rows, over `cat` of the settings file."""
    wall = bench.wall()
    runs = 11 if bench.short else 31
    board = make_board(bench.scratch, "")
    write_big_log(board, [(handle, text, LOG_USER)
                          for handle, text in settings_rows(board)])
    web = tempfile.mkdtemp(prefix="web-", dir=bench.scratch)
    cat = shutil.which("cat") or "/bin/cat"
    commands = {"list": [wall, "--list"], "export": [wall, "--export", web],
                "cat": [cat, "QUIPWALL.INI"]}

    def took(argv):
        started = time.perf_counter()
        result = subprocess.run(argv, cwd=board, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - started
        if result.returncode != 0:
            raise Broken(f"{' '.join(argv)} failed: {result.stderr!r}")
        return elapsed, result.stdout

    _, listing = took(commands["list"])
    known = sum(1 for line in listing.splitlines() if b"Z  node " in line)
    times = {name: [] for name in commands}
    for i in range(runs):
        order = list(commands) if i % 2 == 0 else list(reversed(commands))
        for name in order:
            times[name].append(took(commands[name])[0])
    return {"times": times, "known": known,
            "list": [a / b for a, b in zip(times["list"], times["cat"])],
            "export": [a / b for a, b in zip(times["export"], times["cat"])]}


def report(bench, listing):
    ratio_row("7. --list / cat of the settings file", listing["list"], None,
              float("inf"), "report")
    ratio_row("7. --export / cat of the settings file", listing["export"], None,
              float("inf"), "report")
    in_ms = {name: statistics.median(values) * 1000
             for name, values in listing["times"].items()}
    note(f"--list {in_ms['list']:.2f} ms, --export {in_ms['export']:.2f} ms, "
         f"cat {in_ms['cat']:.2f} ms; a full wall, a "
         f"{LOG_BYTES // (1024 * 1024)} MB log; --list knew "
         f"{listing['known']} of 12 rows")
