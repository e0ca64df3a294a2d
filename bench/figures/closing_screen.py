"""2. Pacing: the closing screen's length, from its clear to the wall's exit,
over its design, (4 x title length + 6) pauses, at the empty and at a
ten-character pause setting (--short: one character)."""

import os
import re

from common import (CLEAR, ROOT, Broken, environment, make_board,
                    median_and_spread, note, ratio_row, run, setting_name)

NAME = "closing"


def c_literal_length(body):
    """Bytes in the body of a plain C string literal."""
    length, i = 0, 0
    while i < len(body):
        if body[i] != "\\":
            length += len(body[i].encode("utf-8"))
            i += 1
            continue
        i += 1
        if body[i] == "x":
            i += 1
            while i < len(body) and body[i] in "0123456789abcdefABCDEF":
                i += 1
        elif body[i] in "01234567":
            start = i
            while i < len(body) and i - start < 3 and body[i] in "01234567":
                i += 1
        else:
            i += 1
        length += 1
    return length


def title_length():
    """Length of the closing screen's title, as the wall is built now."""
    header = os.path.join(ROOT, "wall", "closing_screen.h")
    with open(header, encoding="utf-8") as file:
        text = file.read()
    literal = r'"(?:[^"\\\n]|\\.)*"'
    match = re.search(r"kTitleText\s*(?:\[[^\]]*\])?\s*=\s*((?:\s*" + literal
                      + r")+)", text)
    if match is None:
        raise Broken(f"no kTitleText in {header}")
    return sum(c_literal_length(part[1:-1])
               for part in re.findall(literal, match.group(1)))


def pause_microseconds(setting):
    """The wall's pause for a Scrolldelay setting: only its length counts."""
    return 17500 if not setting else 5250 * min(len(setting), 10)


def title_of(bench):
    return bench.once("title", title_length)


def whole_runs(bench):
    """Whole runs answered "n" at once: the closing screen's length against
    its design, and the run's CPU time against its wall-clock time, per
    pause setting. Measured once for the figures that read them."""
    return bench.once("closing screens", lambda: measure_runs(bench))


def measure_runs(bench):
    wall = bench.wall()
    env = environment()
    pauses = 4 * title_of(bench) + 6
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
    title = title_of(bench)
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
