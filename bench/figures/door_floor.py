"""1. Time to the question over a floor that does the wall's own work before
the question, bench/floor_door.c (reads the two files, sets the terminal up,
writes the same bytes), linked as the wall is: the dynamic build and the
fully static one (build-bench-static), each against its own floor. That
floor skips what the wall does for safety before its question (the look at
the line's address, the signal actions, the seldom signals held back and the
crash handler's own stack, O_NONBLOCK on the line so that no write blocks, a
look at each file before it is opened, so that no device is, and at the open
file, the look for keys a board left waiting: 26 system calls), and it
writes the bytes translated already, where the wall translates CP437 to
UTF-8 as it sends; the same floor built with SAFETY
makes those calls too, and the wall's time over its time tells the rest."""

import os

from common import (BENCH, TOOLS, Broken, environment, interleaved,
                    make_board, median_and_spread, note, question_after,
                    ratio_row, run_quiet, time_to_question)

NAME = "door"

# How the wall is linked (CMakeLists.txt), for the floor linked the same way:
# the C library dynamically with the compiler's runtime built in, or all of
# it statically.
DOOR_LINKING = {"dynamic": ["-static-libgcc"], "static": ["-static"]}

# The door floor as it is, and making the wall's safety calls too.
DOOR_FLOORS = {"floor": [], "safe floor": ["-DSAFETY"]}


def build_door_floors(transcript):
    """bench/floor_door.c writing `transcript`, built as the wall is built
    (Release: -O3), once per linking, plain and with SAFETY: {(floor,
    linking): path}."""
    folder = os.path.join(TOOLS, "floor-door")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "transcript.h"), "w") as header:
        header.write("static const unsigned char transcript[] = {"
                     + ",".join(str(byte) for byte in transcript) + "};\n")
    floors = {}
    for floor, defines in DOOR_FLOORS.items():
        for linking, flags in DOOR_LINKING.items():
            path = os.path.join(
                folder, f"floor_door_{floor.replace(' ', '_')}_{linking}")
            run_quiet(["cc", "-O3", "-I", folder, *defines, *flags, "-o",
                       path, os.path.join(BENCH, "floor_door.c")],
                      f"building the {linking} {floor}")
            floors[(floor, linking)] = path
    return floors


def measure(bench):
    """Each build of the wall (dynamic and static) up to its question beside
    bench/floor_door.c linked the same way, plain and making the wall's
    safety calls; per round of runs, the wall's time over each floor's, and
    the static wall's over the dynamic's."""
    walls = {"dynamic": bench.wall(), "static": bench.static_wall()}
    board = make_board(bench.scratch, "")
    env = environment()
    first = question_after([walls["dynamic"]], board, env)
    transcript = bytes(first.output[:first.question_end])
    static = question_after([walls["static"]], board, env)
    if bytes(static.output[:static.question_end]) != transcript:
        raise Broken("the static build draws other bytes than the dynamic one")
    floors = build_door_floors(transcript)
    programs = {}
    for linking in DOOR_LINKING:
        programs[f"wall {linking}"] = walls[linking]
        for floor in DOOR_FLOORS:
            programs[f"{floor} {linking}"] = floors[(floor, linking)]
    rounds = interleaved(
        {name: (lambda program=program: time_to_question([program], board, env))
         for name, program in programs.items()}, bench.pairs)
    ratios = {(floor, linking): [took[f"wall {linking}"]
                                 / took[f"{floor} {linking}"] for took in rounds]
              for floor in DOOR_FLOORS for linking in DOOR_LINKING}
    ratios["static_over_dynamic"] = [took["wall static"] / took["wall dynamic"]
                                     for took in rounds]
    ratios["transcript_bytes"] = len(transcript)
    return ratios


def report(bench, found):
    for linking in DOOR_LINKING:
        ratio_row(f"1. time to question, wall / door floor, {linking}",
                  found[("floor", linking)], None, 1.05, "<= 1.05")
    note(f"door floor: bench/floor_door.c reading the two files, raw mode, "
         f"the wall's {found['transcript_bytes']} bytes as sent, translated "
         f"already; linked as the wall (dynamic: libc; static: -static)")
    note("it makes none of the wall's safety calls: the look at the line's "
         "address, 16 signal actions, the seldom signals held back and the "
         "crash stack, O_NONBLOCK on the line, a look before and after each "
         "open, the look for keys waiting")
    spreads = []
    for linking in DOOR_LINKING:
        middle, least, most = median_and_spread(found[("safe floor", linking)])
        spreads.append(f"{linking} {middle:.3f} ({least:.3f} .. {most:.3f})")
    note(f"wall / that floor making those calls too: {'; '.join(spreads)}")
    middle, least, most = median_and_spread(found["static_over_dynamic"])
    note(f"static wall / dynamic wall: {middle:.3f} ({least:.3f} .. "
         f"{most:.3f})")
