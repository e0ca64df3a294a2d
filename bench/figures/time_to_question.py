"""1. Time to the question: from the start of the wall on an 80x25
pseudo-terminal to the question having arrived there, over the same for
bench/floor_writer.c (cc -O2), which writes a transcript of the wall's own
bytes up to the question to the same kind of terminal; beside it, that
writer carrying the C++ runtime, and both under LANG=C."""

import os

from common import (LOCALE, Broken, environment, make_board, median_and_spread,
                    note, question_after, ratio_row, time_to_question)

NAME = "question"


def measure(bench):
    """Runs of the wall up to its question, each beside runs of the floor
    writers writing the same bytes; the wall's time over the floor's. Under
    LANG=C the wall sends other bytes and loads no locale, so it gets its own
    transcript and its own floor runs."""
    wall = bench.wall()
    floor_c, floor_cxx = bench.floor_writers()
    board = make_board(bench.scratch, "")
    transcripts = {}
    for locale in (LOCALE, "C"):
        first = question_after([wall], board, environment(locale))
        path = os.path.join(bench.scratch, f"transcript-{locale}")
        with open(path, "wb") as file:
            file.write(first.output[:first.question_end])
        transcripts[locale] = (path, bytes(first.output[:first.question_end]))

    differing = []

    def wall_run(locale):
        result = question_after([wall], board, environment(locale))
        if bytes(result.output[:result.question_end]) != transcripts[locale][1]:
            differing.append(locale)
        return result.question - result.started

    def floor_run(writer, locale):
        try:
            return time_to_question([writer, transcripts[locale][0]], board,
                                    environment(locale), raw=True)
        except Broken:
            raise Broken("the floor writer did not write the transcript")

    for writer in (floor_c, floor_cxx):  # warm, like the wall above
        floor_run(writer, LOCALE)
    rounds = [
        ("wall", lambda: wall_run(LOCALE)),
        ("floor", lambda: floor_run(floor_c, LOCALE)),
        ("floor_cxx", lambda: floor_run(floor_cxx, LOCALE)),
        ("wall_c", lambda: wall_run("C")),
        ("floor_c", lambda: floor_run(floor_c, "C")),
    ]
    ratios = {"over_floor": [], "over_floor_cxx": [], "c_over_floor": []}
    for i in range(bench.pairs):
        # Alternate the order so that neither side always gets the warmer
        # machine.
        order = rounds if i % 2 == 0 else list(reversed(rounds))
        took = {name: measure() for name, measure in order}
        ratios["over_floor"].append(took["wall"] / took["floor"])
        ratios["over_floor_cxx"].append(took["wall"] / took["floor_cxx"])
        ratios["c_over_floor"].append(took["wall_c"] / took["floor_c"])
    ratios["transcript_bytes"] = len(transcripts[LOCALE][1])
    ratios["differing"] = len(differing)
    return ratios


def report(bench, question):
    ratio_row("1. time to the question, wall / floor",
              question["over_floor"], None, 1.2, "<= 1.2")
    note(f"floor: bench/floor_writer.c (cc -O2, libc only) writing the wall's "
         f"own {question['transcript_bytes']} bytes")
    for key, what in (("over_floor_cxx", "wall / that floor with libstdc++ and libm "
                       "loaded, as a dynamically linked C++ door would"),
                      ("c_over_floor", "under LANG=C (no locale to load), "
                       "wall / floor")):
        middle, least, most = median_and_spread(question[key])
        note(f"{what}: {middle:.3f} ({least:.3f} .. {most:.3f})")
    if question["differing"]:
        note(f"note: {question['differing']} runs drew other bytes than the "
             f"transcript")
