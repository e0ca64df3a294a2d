"""8. The network: `quipwall --import` of one packet of 10,000 wall lines
(bench/ftn_packet.py) over `crashmail TOSS` of the same packet into a JAM
area, by time and by peak memory (goal: <= 0.2 of its time, <= 2 times its
peak memory); the time from the caller's Enter to the closing screen with
QUIPWALL.FTN over without (goal <= 1.1); and the time to the question with
it over without (goal <= 1.02)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from common import (BENCH, Broken, environment, interleaved, log, make_board, note,
                    ratio_row, time_to_question)
from figures.saves import save_round

NAME = "net"

COUNT = 10000
WALL = "21:1/100.1"
BOARD = "21:1/100"
PASSWORD = "WALLPW"


def write_packet(path):
    subprocess.run([sys.executable, os.path.join(BENCH, "ftn_packet.py"), path,
                    "--count", str(COUNT), "--from", BOARD, "--to", WALL,
                    "--password", PASSWORD], check=True)


def net_settings(send, receive):
    return (f"Address = {WALL}\nUplink = {BOARD}\nArea = QUIPWALL\n"
            f"Password = {PASSWORD}\nSend = {send}\nReceive = {receive}\n"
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


def import_once(wall, scratch, packet):
    board = networked_board(scratch)
    shutil.copy(packet, os.path.join(board, "receive", "0000abcd.pkt"))
    took, peak = timed([wall, "--import"], board)
    if os.listdir(os.path.join(board, "receive")):
        raise Broken(f"--import left {os.listdir(os.path.join(board, 'receive'))}")
    return took, peak


def crashmail_prefs(root):
    return "\n".join([
        'SYSOP "Bench"', f'LOGFILE "{root}/crashmail.log"',
        f'STATSFILE "{root}/crashmail.stats"',
        f'DUPEFILE "{root}/crashmail.dupes" 200', "DUPEMODE BAD", "DEFAULTZONE 21",
        f'INBOUND "{root}/in"', f'OUTBOUND "{root}/out"', f'TEMPDIR "{root}/tmp"',
        f'CREATEPKTDIR "{root}/pkt"', f'PACKETDIR "{root}/out"', f"AKA {WALL}",
        'DOMAIN "testnet"', f'NODE {BOARD} "" "{PASSWORD}"',
        f'NETMAIL "NETMAIL" {WALL} MSG "{root}/netmail"',
        f'AREA "BAD" {WALL} MSG "{root}/bad"',
        f'AREA "QUIPWALL" {WALL} JAM "{root}/jam/quipwall"', f"EXPORT %{BOARD}", ""])


def toss_once(crashmail, scratch, packet):
    root = tempfile.mkdtemp(prefix="crashmail-", dir=scratch)
    for folder in ("in", "out", "tmp", "pkt", "jam"):
        os.mkdir(os.path.join(root, folder))
    prefs = os.path.join(root, "crashmail.prefs")
    with open(prefs, "w") as file:
        file.write(crashmail_prefs(root))
    # crashmail tosses only packets named as mailers name them.
    shutil.copy(packet, os.path.join(root, "in", "0000abcd.pkt"))
    took, peak = timed([crashmail, "SETTINGS", prefs, "TOSS"], root)
    if not os.path.exists(os.path.join(root, "jam", "quipwall.jdx")):
        raise Broken(f"crashmail tossed nothing into the JAM area: see {root}")
    return took, peak


def enter_to_closing(wall, scratch, networked):
    board = networked_board(scratch) if networked else make_board(scratch, "x")
    took, failed = save_round([wall], board, 1)
    if failed:
        raise Broken(f"a save failed on {board}")
    return took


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
        rounds = interleaved({"import": lambda: import_once(wall, bench.scratch, packet),
                              "toss": lambda: toss_once(crashmail, bench.scratch, packet)},
                             3 if bench.short else 9)
        found["time"] = [r["import"][0] / r["toss"][0] for r in rounds]
        if rounds[0]["import"][1] is not None:
            found["memory"] = [r["import"][1] / r["toss"][1] for r in rounds]
        found["import ms"] = sorted(r["import"][0] * 1000 for r in rounds)
        found["toss ms"] = sorted(r["toss"][0] * 1000 for r in rounds)
        if "memory" in found:
            found["import kB"] = max(r["import"][1] for r in rounds)
            found["toss kB"] = max(r["toss"][1] for r in rounds)
    pairs = 5 if bench.short else 21
    rounds = interleaved({"on": lambda: enter_to_closing(wall, bench.scratch, True),
                          "off": lambda: enter_to_closing(wall, bench.scratch, False)},
                         pairs)
    found["enter"] = [r["on"] / r["off"] for r in rounds]
    found["enter ms"] = (statistics.median(r["on"] for r in rounds) * 1000,
                         statistics.median(r["off"] for r in rounds) * 1000)
    env = environment()
    on_board = networked_board(bench.scratch)
    off_board = make_board(bench.scratch, "x")
    rounds = interleaved({"on": lambda: time_to_question([wall], on_board, env),
                          "off": lambda: time_to_question([wall], off_board, env)},
                         bench.pairs)
    found["question"] = [r["on"] / r["off"] for r in rounds]
    return found


def report(bench, found):
    if "time" in found:
        middle = len(found["import ms"]) // 2
        ratio_row("8. --import / crashmail TOSS, time", found["time"], None, 0.2, "<= 0.2")
        if "memory" in found:
            ratio_row("8. --import / crashmail TOSS, peak memory", found["memory"], None, 2,
                      "<= 2")
            memory = (f"; at most {found['import kB']} kB and {found['toss kB']} kB "
                      f"resident")
        else:
            memory = "; GNU time (/usr/bin/time) is not installed: no peak memory"
        note(f"one packet of {COUNT} lines, {found['packet bytes'] / 1e6:.1f} MB, into the "
             f"wall and into a JAM area: {found['import ms'][middle]:.0f} ms and "
             f"{found['toss ms'][middle]:.0f} ms{memory}")
    else:
        note("8. --import against crashmail TOSS: crashmail is not installed")
    ratio_row("8. Enter to the closing screen, network on / off", found["enter"], None, 1.1,
              "<= 1.1")
    note(f"{found['enter ms'][0]:.1f} ms on, {found['enter ms'][1]:.1f} ms off (medians)")
    ratio_row("8. time to the question, network on / off", found["question"], None, 1.02,
              "<= 1.02")
    note("network on: QUIPWALL.FTN beside the wall, its Send folder on the same disk")
