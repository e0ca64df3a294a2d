"""8. The network: `quipwall --import` of one packet of 10,000 wall lines
(bench/ftn_packet.py) over `crashmail TOSS` of the same packet into a JAM
area, by time and by peak memory, into an empty store of what was seen and
into one holding 50,000 ids (crashmail's dupe file holding as many) (goals:
<= 0.1 of its time, <= 1.5 of its peak memory); and a caller's run with
QUIPWALL.FTN over without: the time to the question, from the Enter to the
closing screen, and from the closing screen's last byte to the exit (goals
<= 1.02 each), with the fsyncs of a save counted on and off (strace)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from common import (BENCH, Broken, environment, interleaved, log, make_board, note,
                    ratio_row, row, run_save, time_to_question)

NAME = "net"

COUNT = 10000
# The ids already seen in the fuller store, and the messages that made them.
HELD = 50000
WALL = "21:1/100.1"
BOARD = "21:1/100"
PASSWORD = "WALLPW"


def write_packet(path, count=COUNT, first=0):
    subprocess.run([sys.executable, os.path.join(BENCH, "ftn_packet.py"), path,
                    "--count", str(count), "--first", str(first), "--from", BOARD,
                    "--to", WALL, "--password", PASSWORD], check=True)


def held_packets(scratch):
    """Packets of HELD other messages, each under the import's 8 MB."""
    paths = []
    for k in range(HELD // COUNT):
        path = os.path.join(scratch, f"held{k}.pkt")
        write_packet(path, COUNT, 100000 + k * COUNT)
        paths.append(path)
    return paths


def net_settings(send, receive):
    return (f"Address = {WALL}\nUplink = {BOARD}\nArea = QUIPWALL\n"
            f"Password = {PASSWORD}\nSend = {send}\nReceive = {receive}\n"
            f"ReceiveKind = folder\n"
            f"Origin = The bench's wall\n")


def networked_board(scratch):
    """The bench's board with QUIPWALL.FTN, its two folders beside it."""
    board = make_board(scratch, "x")
    for folder in ("send", "receive"):
        os.mkdir(os.path.join(board, folder))
    with open(os.path.join(board, "QUIPWALL.FTN"), "w") as file:
        file.write(net_settings(os.path.join(board, "send"),
                                os.path.join(board, "receive")))
    return board


# The peak memory of a program alone: a child forked from this Python
# carries Python's pages until it execs, and the kernel counts them in its
# peak; GNU time's child carries only time's own (under 1 MB).
GNU_TIME = "/usr/bin/time"


def timed(argv, cwd):
    """Seconds and peak resident kilobytes (None without GNU time) of one
    run of `argv`."""
    peak_file = os.path.join(cwd, ".peak")
    measured = os.access(GNU_TIME, os.X_OK)
    command = [GNU_TIME, "-f", "%M", "-o", peak_file] + argv if measured else argv
    started = time.perf_counter()
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    took = time.perf_counter() - started
    if result.returncode != 0:
        raise Broken(f"{' '.join(argv)} in {cwd} failed ({result.returncode}): "
                     f"{result.stderr.decode(errors='replace')[-400:]}")
    if not measured:
        return took, None
    with open(peak_file) as file:
        peak = int(file.read().split()[-1])
    os.unlink(peak_file)
    return took, peak


def import_once(wall, scratch, packets, seen=None):
    """One import of `packets` into a fresh board, its store of what was
    seen a copy of `seen` (None: empty)."""
    board = networked_board(scratch)
    if seen is not None:
        shutil.copy(seen, os.path.join(board, "QUIPWALL.SEEN"))
    for k, packet in enumerate(packets):
        shutil.copy(packet, os.path.join(board, "receive", f"0000abc{k}.pkt"))
    took, peak = timed([wall, "--import"], board)
    if os.listdir(os.path.join(board, "receive")):
        raise Broken(f"--import left {os.listdir(os.path.join(board, 'receive'))}")
    return took, peak, board


def crashmail_prefs(root):
    return "\n".join([
        'SYSOP "Bench"', f'LOGFILE "{root}/crashmail.log"',
        f'STATSFILE "{root}/crashmail.stats"',
        f'DUPEFILE "{root}/crashmail.dupes" {HELD + COUNT}', "DUPEMODE BAD",
        "DEFAULTZONE 21",
        f'INBOUND "{root}/in"', f'OUTBOUND "{root}/out"', f'TEMPDIR "{root}/tmp"',
        f'CREATEPKTDIR "{root}/pkt"', f'PACKETDIR "{root}/out"', f"AKA {WALL}",
        'DOMAIN "testnet"', f'NODE {BOARD} "" "{PASSWORD}"',
        f'NETMAIL "NETMAIL" {WALL} MSG "{root}/netmail"',
        f'AREA "BAD" {WALL} MSG "{root}/bad"',
        f'AREA "QUIPWALL" {WALL} JAM "{root}/jam/quipwall"', f"EXPORT %{BOARD}", ""])


def toss_once(crashmail, scratch, packets, dupes=None):
    """One crashmail TOSS of `packets` into a fresh JAM area, its dupe file a
    copy of `dupes` (None: none)."""
    root = tempfile.mkdtemp(prefix="crashmail-", dir=scratch)
    for folder in ("in", "out", "tmp", "pkt", "jam"):
        os.mkdir(os.path.join(root, folder))
    prefs = os.path.join(root, "crashmail.prefs")
    with open(prefs, "w") as file:
        file.write(crashmail_prefs(root))
    if dupes is not None:
        shutil.copy(dupes, os.path.join(root, "crashmail.dupes"))
    # crashmail tosses only packets named as mailers name them.
    for k, packet in enumerate(packets):
        shutil.copy(packet, os.path.join(root, "in", f"0000abc{k}.pkt"))
    took, peak = timed([crashmail, "SETTINGS", prefs, "TOSS"], root)
    if not os.path.exists(os.path.join(root, "jam", "quipwall.jdx")):
        raise Broken(f"crashmail tossed nothing into the JAM area: see {root}")
    return took, peak, root


def held_stores(wall, crashmail, scratch):
    """The store of what was seen after HELD messages, and crashmail's dupe
    file after the same: (QUIPWALL.SEEN, crashmail.dupes), each a file to
    copy into a fresh board."""
    log(f"filling a store and a dupe file with {HELD} messages ...")
    packets = held_packets(scratch)
    _, _, board = import_once(wall, scratch, packets)
    _, _, root = toss_once(crashmail, scratch, packets)
    seen = os.path.join(board, "QUIPWALL.SEEN")
    dupes = os.path.join(root, "crashmail.dupes")
    for path in (seen, dupes):
        if not os.path.exists(path):
            raise Broken(f"no {path} after {HELD} messages")
    return seen, dupes


def door_run(wall, scratch, networked):
    """A caller's whole run that saves a line, on the board with or without
    the network: its Save."""
    board = networked_board(scratch) if networked else make_board(scratch, "x")
    found = run_save([wall], board, environment("C"))
    if not os.WIFEXITED(found.status) or os.WEXITSTATUS(found.status):
        raise Broken(f"the door ended with status {found.status:#x} on {board}")
    return found


def fsyncs(wall, scratch, strace, networked):
    """The fsync and fdatasync calls of a caller's run that saves a line."""
    board = networked_board(scratch) if networked else make_board(scratch, "x")
    counts = os.path.join(scratch, "fsyncs.txt")
    run_save([strace, "-f", "-c", "-o", counts, "-e", "trace=fsync,fdatasync",
              wall], board, environment("C"))
    calls = {"fsync": 0, "fdatasync": 0}
    with open(counts) as file:
        for line in file:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] in calls:
                calls[fields[-1]] = int(fields[3])
    os.unlink(counts)
    return calls


def measure(bench):
    wall = bench.wall()
    found = {}
    crashmail = shutil.which("crashmail")
    if crashmail is None:
        log("crashmail is not installed: the import is not measured against it")
    else:
        packet = os.path.join(bench.scratch, "bench.pkt")
        write_packet(packet)
        found["packet bytes"] = os.path.getsize(packet)
        seen, dupes = held_stores(wall, crashmail, bench.scratch)
        found["store bytes"] = (os.path.getsize(seen), os.path.getsize(dupes))
        for held, store, dupe in (("empty", None, None), ("held", seen, dupes)):
            rounds = interleaved(
                {"import": lambda: import_once(wall, bench.scratch, [packet], store),
                 "toss": lambda: toss_once(crashmail, bench.scratch, [packet], dupe)},
                3 if bench.short else 9)
            part = found[held] = {}
            part["time"] = [r["import"][0] / r["toss"][0] for r in rounds]
            if rounds[0]["import"][1] is not None:
                part["memory"] = [r["import"][1] / r["toss"][1] for r in rounds]
                part["import kB"] = max(r["import"][1] for r in rounds)
                part["toss kB"] = max(r["toss"][1] for r in rounds)
            part["import ms"] = sorted(r["import"][0] * 1000 for r in rounds)
            part["toss ms"] = sorted(r["toss"][0] * 1000 for r in rounds)
    # A save's two fsyncs on a shared disk vary far more than the rest:
    # many pairs.
    pairs = 5 if bench.short else 41
    rounds = interleaved({"on": lambda: door_run(wall, bench.scratch, True),
                          "off": lambda: door_run(wall, bench.scratch, False)},
                         pairs)
    found["question"] = [(r["on"].question - r["on"].started)
                         / (r["off"].question - r["off"].started) for r in rounds]
    found["enter"] = [(r["on"].clear - r["on"].enter) / (r["off"].clear - r["off"].enter)
                      for r in rounds]
    found["exit"] = [(r["on"].exited - r["on"].last) / (r["off"].exited - r["off"].last)
                     for r in rounds]
    found["door ms"] = {
        key: tuple(statistics.median(getattr(r[side], end) - getattr(r[side], start)
                                     for r in rounds) * 1000 for side in ("on", "off"))
        for key, (start, end) in {"question": ("started", "question"),
                                  "enter": ("enter", "clear"),
                                  "exit": ("last", "exited")}.items()}
    # The question's ratio from the saving runs, and from runs hung up on
    # there, as the question figure measures it.
    env = environment()
    on_board = networked_board(bench.scratch)
    off_board = make_board(bench.scratch, "x")
    rounds = interleaved({"on": lambda: time_to_question([wall], on_board, env),
                          "off": lambda: time_to_question([wall], off_board, env)},
                         bench.pairs)
    found["question alone"] = [r["on"] / r["off"] for r in rounds]
    strace = shutil.which("strace")
    if strace is not None:
        found["fsyncs"] = {side: fsyncs(wall, bench.scratch, strace, side == "on")
                           for side in ("on", "off")}
    return found


def report(bench, found):
    for held, label in (("empty", "an empty store"), ("held", f"{HELD} ids held")):
        if held not in found:
            continue
        part = found[held]
        middle = len(part["import ms"]) // 2
        ratio_row(f"8. --import / crashmail TOSS, time, {label}", part["time"], None,
                  0.1, "<= 0.1")
        if "memory" in part:
            ratio_row(f"8. --import / crashmail TOSS, peak memory, {label}",
                      part["memory"], None, 1.5, "<= 1.5")
            memory = (f"; at most {part['import kB']} kB and {part['toss kB']} kB "
                      f"resident")
        else:
            memory = "; GNU time (/usr/bin/time) is not installed: no peak memory"
        note(f"{part['import ms'][middle]:.0f} ms and {part['toss ms'][middle]:.0f} ms"
             f"{memory}")
    if "empty" in found:
        note(f"one packet of {COUNT} lines, {found['packet bytes'] / 1e6:.1f} MB, into "
             f"the wall and into a JAM area; the store of {HELD} ids "
             f"{found['store bytes'][0] / 1e6:.1f} MB, the dupe file "
             f"{found['store bytes'][1] / 1e6:.1f} MB")
    else:
        note("8. --import against crashmail TOSS: crashmail is not installed")
    ms = found["door ms"]
    for key, label in (("question", "time to the question"),
                       ("enter", "Enter to the closing screen"),
                       ("exit", "closing screen's last byte to the exit")):
        ratio_row(f"8. {label}, network on / off", found[key], None, 1.02, "<= 1.02")
        note(f"{ms[key][0]:.2f} ms on, {ms[key][1]:.2f} ms off (medians of runs "
             f"that save a line)")
    ratio_row("8. time to the question, network on / off, hung up", found["question alone"],
              None, 1.02, "<= 1.02")
    if "fsyncs" in found:
        on, off = found["fsyncs"]["on"], found["fsyncs"]["off"]
        row("8. fsyncs of a save, network on / off",
            f"{on['fsync'] + on['fdatasync']} / {off['fsync'] + off['fdatasync']}",
            "the same", on == off, 1,
            f"fsync {on['fsync']} / {off['fsync']}, fdatasync {on['fdatasync']} / "
            f"{off['fdatasync']}")
    else:
        note("8. fsyncs: strace is not installed")
    note("network on: QUIPWALL.FTN beside the wall, its Send folder on the same disk")
