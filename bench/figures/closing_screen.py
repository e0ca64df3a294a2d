"""2. Pacing: the closing screen's length, from its clear to the wall's exit,
over its design, (4 x title length + 6) pauses, at the empty and at a
ten-character pause setting (--short: one character)."""

import os

from common import (CLEAR, Broken, environment, make_board, median_and_spread,
                    note, pause_microseconds, ratio_row, run, setting_name)

NAME = "closing"


def whole_runs(bench):
    """Whole runs answered "n" at once: the closing screen's length against
    its design, and the run's CPU time against its wall-clock time, per
    pause setting. Measured once for the figures that read them."""
    return bench.once("closing screens", lambda: measure_runs(bench))


def measure_runs(bench):
    wall = bench.wall()
    env = environment()
    pauses = 4 * bench.title() + 6
    found = {setting: {"last": [], "exit": [], "cpu": []}
             for setting in bench.settings}
    for _ in range(bench.runs):
        for setting in bench.settings:
            pause = pause_microseconds(setting) / 1e6
            board = make_board(bench.scratch, setting)
            result = run([wall], board, env, answer=b"n",
                         timeout=10 + 2 * pauses * pause)
            if result.question is None:
                raise Broken("the wall ended without asking its question")
            if not os.WIFEXITED(result.status) or os.WEXITSTATUS(result.status):
                raise Broken(f"the wall ended with status {result.status:#x}")
            at = result.output.find(CLEAR, result.question_end)
            if at < 0:
                raise Broken("no closing screen after the answer")
            clear = result.arrival_of(at + len(CLEAR) - 1)
            last = result.arrivals[-1][0]
            # The last pause follows the last byte, so from the clear to the
            # last byte is one pause shorter than from the clear to the end.
            found[setting]["last"].append((last - clear) / ((pauses - 1) * pause))
            found[setting]["exit"].append((result.exited - clear)
                                          / (pauses * pause))
            usage = result.usage
            found[setting]["cpu"].append(
                (usage.ru_utime + usage.ru_stime)
                / (result.exited - result.started))
    return found


def measure(bench):
    return whole_runs(bench)


def report(bench, closing):
    title = bench.title()
    pauses = 4 * title + 6
    for setting in bench.settings:
        ratio_row(f"2. closing screen / design, {setting_name(setting)} "
                  f"({pause_microseconds(setting)} us)",
                  closing[setting]["exit"], 1.0, 1.05, "1.00 .. 1.05", 4)
    note(f"from its clear to the exit, against {pauses} pauses: a title of "
         f"{title} gives 4 x {title} + 6")
    for setting in bench.settings:
        middle, least, most = median_and_spread(closing[setting]["last"])
        note(f"to its last byte against the {pauses - 1} pauses before it, "
             f"{setting_name(setting)}: {middle:.4f} ({least:.4f} .. {most:.4f})")
