"""4. Heap: valgrind's count of allocations over the whole process of a run
(goal: none), answered "n" under LANG=C.UTF-8 and LANG=C and saving a line
with the network on (QUIPWALL.FTN beside the wall), against an empty C++
program built the same way (bench/empty), with where they come from. Of the
dynamic build: valgrind cannot see the allocations of a static one."""

import os
import re
import shutil
import subprocess

from common import (LOCALE, ROOT, Broken, environment, log, make_board, note,
                    row, run, run_save)
from figures.network import networked_board

NAME = "heap"


def parse_heap_tree(path, event, project_objects):
    """The stacks of a run's allocations for one of valgrind's xtree events
    ("totBk" blocks, "totB" bytes), from its massif-form file:
    [(amount, frames innermost first)]. A frame is (name, object or source
    file, whether it is the project's)."""
    with open(path, errors="replace") as file:
        lines = file.read().split("\n")
    header = re.compile(r"n\d+: \d+ " + event + r" ")
    try:
        start = next(i for i, line in enumerate(lines) if header.match(line))
    except StopIteration:
        raise Broken(f"no {event} in {path}")
    node = re.compile(r"^( +)n(\d+): (\d+) (.*)$")
    stacks, frames = [], []
    for line in lines[start + 1:]:
        match = node.match(line)
        if match is None:
            break  # the next snapshot
        depth, children = len(match.group(1)), int(match.group(2))
        amount, description = int(match.group(3)), match.group(4)
        del frames[depth - 1:]
        if " places, all below" in description:
            frames.append(("(below the threshold)", "", False))
        else:
            description = re.sub(r"^0x[0-9A-Fa-f]+: ", "", description)
            name, _, place = description.rpartition(" (")
            place = place.rstrip(")")
            if place.startswith("in "):
                place = place[3:]
            source = place.split(":")[0]
            frames.append((name, os.path.basename(source),
                           place in project_objects
                           or source in project_objects))
        if children == 0 and amount > 0:
            stacks.append((amount, list(frames)))
    return stacks


def label(frame):
    name, place, _ = frame
    return name if name != "???" else f"[{place}]"


def site_of(frames):
    """Where a stack's allocation comes from, outermost first: the project's
    frames and the first call out of them, or for start-up code, which has
    none, its last three frames."""
    outer_first = list(reversed(frames))
    if any(frame[2] for frame in frames):
        kept = []
        for frame in outer_first:
            if not kept or kept[-1] != label(frame):
                kept.append(label(frame))
            if not frame[2]:
                break
        return " > ".join(kept)
    names = []
    for frame in outer_first:
        if not names or names[-1] != label(frame):
            names.append(label(frame))
    return " > ".join(names[-3:])


def heap(wall, empty, scratch, locale, valgrind, save=False):
    """valgrind's allocation counts for a whole run of the wall answered "n"
    (or, with `save`, saving a line with the network on) and for the empty
    C++ program, with the wall's allocation sites."""
    env = environment(locale)
    project_objects = {wall}
    folders = [ROOT] + [os.path.join(ROOT, name) for name in os.listdir(ROOT)
                        if os.path.isdir(os.path.join(ROOT, name))]
    for folder in folders:
        project_objects.update(name for name in os.listdir(folder)
                               if name.endswith((".cpp", ".h")))

    def measure(program, answer):
        tag = f"{os.path.basename(program)}-{locale}{'-save' if save else ''}"
        log_file = os.path.join(scratch, f"{tag}.log")
        tree = os.path.join(scratch, f"{tag}.ms")
        argv = [valgrind, "--tool=memcheck", f"--log-file={log_file}",
                "--num-callers=50", "--xtree-memory=full",
                f"--xtree-memory-file={tree}", program]
        if save and answer is not None:
            run_save(argv, networked_board(scratch), env, timeout=180)
        else:
            board = make_board(scratch, "x")  # the pause does not change the heap
            result = run(argv, board, env, answer=answer, timeout=180)
            if answer is not None and result.question is None:
                raise Broken("under valgrind the wall never asked its question:\n"
                             f"{bytes(result.output[-400:])!r}")
        with open(log_file, errors="replace") as file:
            report = file.read()
        match = re.search(r"total heap usage: ([\d,]+) allocs", report)
        if match is None:
            raise Broken(f"no heap summary from valgrind:\n{report[-2000:]}")
        return (int(match.group(1).replace(",", "")),
                parse_heap_tree(tree, "totBk", project_objects),
                parse_heap_tree(tree, "totB", project_objects))

    sites = {}

    def site(frames):
        return sites.setdefault(site_of(frames), {
            "wall": 0, "bytes": 0, "empty": 0, "own": 0, "direct": {}})

    wall_count, wall_blocks, wall_bytes = measure(wall, b"n")
    empty_count, empty_blocks, _ = measure(empty, None)
    for count, frames in wall_blocks:
        entry = site(frames)
        entry["wall"] += count
        if frames[0][2]:
            entry["own"] += count
        direct = label(frames[0])
        entry["direct"][direct] = entry["direct"].get(direct, 0) + count
    for amount, frames in wall_bytes:
        site(frames)["bytes"] += amount
    for count, frames in empty_blocks:
        site(frames)["empty"] += count
    return {"wall": wall_count, "empty": empty_count, "sites": sites,
            "own": sum(entry["own"] for entry in sites.values())}


def linked_libraries(program):
    """The shared libraries the loader maps for `program`, by name."""
    if shutil.which("ldd") is None:
        return ["(ldd missing)"]
    result = subprocess.run(["ldd", program], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    names = []
    for line in result.stdout.splitlines():
        name = line.strip().split(" ")[0]
        if name and "vdso" not in name and "ld-linux" not in name:
            names.append(os.path.basename(name))
    return names


def measure(bench):
    """[(what was run, counts)]; empty when valgrind is not installed."""
    valgrind = shutil.which("valgrind")
    heaps = []
    if valgrind:
        wall, empty = bench.wall(), bench.empty()
        for locale in (LOCALE, "C"):
            log(f"heap under valgrind, LANG={locale} ...")
            heaps.append((f"LANG={locale}, answered n",
                          heap(wall, empty, bench.scratch, locale, valgrind)))
        log("heap under valgrind, a save with the network on ...")
        heaps.append((f"LANG={LOCALE}, a save, network on",
                      heap(wall, empty, bench.scratch, LOCALE, valgrind, save=True)))
    return heaps


def report(bench, heaps):
    if not heaps:
        print("  4. heap: not measured, valgrind is not installed")
    for what, found in heaps:
        row(f"4. heap blocks, whole run, {what}", f"{found['wall']}", "none",
            found["wall"] == 0, 1,
            f"the project's own {found['own']}, empty C++ program "
            f"{found['empty']}")
        for site, counts in sorted(found["sites"].items(),
                                   key=lambda item: -item[1]["wall"]):
            if counts["wall"] == 0 and counts["empty"] == 0:
                continue
            own = "  <- the project's own" if counts["own"] else ""
            note(f"{counts['wall']:>3} ({counts['bytes']} bytes; empty "
                 f"program {counts['empty']})  {site}{own}")
            direct = sorted(counts["direct"].items(), key=lambda item: -item[1])
            if len(direct) > 1 or (direct and direct[0][0] not in site):
                note("      made by " + ", ".join(f"{name} {count}"
                                                 for name, count in direct))
    if heaps:
        note(f"libraries mapped: wall {', '.join(linked_libraries(bench.wall()))}; "
             f"empty program {', '.join(linked_libraries(bench.empty()))}")
