"""9. What was seen: `quipwall --import` of one packet of 1,000 new lines
into a wall whose QUIPWALL.SEEN holds 50,000 and 400,000 ids, over the same
import into a wall with none (goals: <= 1.2 and <= 1.5), side by side, each
round on a fresh copy of each store; the stores made by importing, their
journal half way to a compaction. For the record: how often an import
compacts, the time of one that does, and the mean over one whole cycle of
imports, compaction included, over the import into none; and the import's
peak memory with 50,000 ids held over crashmail's toss of the same packet
with 50,000 messages in its dupe file (goal: <= 1.5)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from common import BENCH, Broken, interleaved, log, note, ratio_row
from figures.network import (BOARD, PASSWORD, WALL, crashmail_prefs,
                             networked_board, timed)

NAME = "seen"

HELD = (50000, 400000)
LINES = 1000
# The most lines a packet of 8 MB holds with room to spare.
BIG_PACKET = 35000
# Each store's MSGID serials start apart, so no two share a message.
FIRST_SERIAL = {"import": 0x10000000, "made": 0x20000000, "chain": 0x40000000}
STORE = "QUIPWALL.SEEN"


def write_packet(path, count, first):
    subprocess.run([sys.executable, os.path.join(BENCH, "ftn_packet.py"), path,
                    "--count", str(count), "--from", BOARD, "--to", WALL,
                    "--password", PASSWORD, "--first", str(first)], check=True)


def import_into(wall, board):
    """One `quipwall --import` in `board`: (seconds, peak kB)."""
    took, peak = timed([wall, "--import"], board)
    left = os.listdir(os.path.join(board, "receive"))
    if left:
        raise Broken(f"--import in {board} left {left}")
    return took, peak


def store_of(board):
    with open(os.path.join(board, STORE), "rb") as file:
        return file.read()


def put_store(board, data):
    """The store as a wall keeps it: written and synced before the import,
    so the import pays for none of the bench's own writing."""
    if data is None:
        return
    fd = os.open(os.path.join(board, STORE), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        os.write(fd, data)
        os.fsync(fd)
    finally:
        os.close(fd)


class Packets:
    """Packets of LINES new messages, each of serials of its own."""

    def __init__(self, scratch):
        self.folder = tempfile.mkdtemp(prefix="packets-", dir=scratch)
        self.made = []

    def get(self, n):
        while len(self.made) <= n:
            path = os.path.join(self.folder, f"{len(self.made):08x}.pkt")
            write_packet(path, LINES, FIRST_SERIAL["chain"] + len(self.made) * LINES)
            self.made.append(path)
        return self.made[n]


def make_store(wall, scratch, held, packets):
    """A store of `held` ids made by importing them, then the imports of
    1,000 lines that follow a compaction until its journal is half way to
    the next: (the store just compacted, the store half way, the number of
    imports from one compaction to the next, the packets' first)."""
    board = networked_board(scratch)
    receive = os.path.join(board, "receive")
    for at in range(0, held, BIG_PACKET):
        write_packet(os.path.join(receive, f"{at:08x}.pkt"), min(BIG_PACKET, held - at),
                     FIRST_SERIAL["made"] + at)
    import_into(wall, board)
    compacted = store_of(board)
    # A cycle: imports until one writes the file anew (it gets smaller, or
    # another file: its inode changes).
    stores, n = [compacted], 0
    while True:
        before = os.stat(os.path.join(board, STORE)).st_ino
        shutil.copy(packets.get(n), os.path.join(receive, "0000abcd.pkt"))
        import_into(wall, board)
        n += 1
        if os.stat(os.path.join(board, STORE)).st_ino != before:
            break
        stores.append(store_of(board))
        if n > 1000:
            raise Broken(f"a store of {held} ids never compacted in {n} imports")
    shutil.rmtree(board)
    return compacted, stores[len(stores) // 2], n


def cycle_once(wall, scratch, compacted, cycle, packets, first, packet):
    """The imports of one cycle from a store just compacted, each of its own
    packet, each followed by one into none on a board of its own, so that
    both meet the disk alike: (seconds of each of the cycle, seconds of each
    into none, the peak kB of the cycle's last, which compacts)."""
    board = networked_board(scratch)
    put_store(board, compacted)
    times, nones, inode, peak = [], [], None, None
    for i in range(cycle):
        inode = os.stat(os.path.join(board, STORE)).st_ino
        shutil.copy(packets.get(first + i), os.path.join(board, "receive", "0000abcd.pkt"))
        took, peak = import_into(wall, board)
        times.append(took)
        nones.append(import_round(wall, scratch, None, packet)[0])
    if os.stat(os.path.join(board, STORE)).st_ino == inode:
        raise Broken(f"the cycle's last import in {board} did not compact")
    shutil.rmtree(board)
    return times, nones, peak


def import_round(wall, scratch, data, packet):
    board = networked_board(scratch)
    put_store(board, data)
    shutil.copy(packet, os.path.join(board, "receive", "0000abcd.pkt"))
    result = import_into(wall, board)
    shutil.rmtree(board)
    return result


def toss_round(crashmail, scratch, dupes, packet):
    """crashmail's toss of `packet` with the dupe file `dupes`: (s, kB)."""
    root = tempfile.mkdtemp(prefix="crashmail-", dir=scratch)
    for folder in ("in", "out", "tmp", "pkt", "jam"):
        os.mkdir(os.path.join(root, folder))
    prefs = os.path.join(root, "crashmail.prefs")
    with open(prefs, "w") as file:
        # Room for every message held and the packet's.
        file.write(crashmail_prefs(root).replace('crashmail.dupes" 200',
                                                 f'crashmail.dupes" {HELD[0] + 2 * LINES}'))
    if dupes is not None:
        shutil.copy(dupes, os.path.join(root, "crashmail.dupes"))
    shutil.copy(packet, os.path.join(root, "in", "0000abcd.pkt"))
    took, peak = timed([crashmail, "SETTINGS", prefs, "TOSS"], root)
    result = (took, peak, os.path.join(root, "crashmail.dupes"))
    return result


def measure(bench):
    wall = bench.wall()
    found = {}
    packets = Packets(bench.scratch)
    packet = os.path.join(packets.folder, "import.pkt")
    write_packet(packet, LINES, FIRST_SERIAL["import"])
    log("  making the stores by importing ...")
    stores = {0: None}
    compacted = {}
    for held in HELD:
        compacted[held], stores[held], found[f"cycle {held}"] = make_store(
            wall, bench.scratch, held, packets)
        found[f"bytes {held}"] = (len(compacted[held]), len(stores[held]))
    pairs = 5 if bench.short else 21
    rounds = interleaved({held: (lambda held=held: import_round(wall, bench.scratch,
                                                                 stores[held], packet))
                          for held in stores}, pairs)
    for held in HELD:
        found[f"ratio {held}"] = [r[held][0] / r[0][0] for r in rounds]
    found["ms"] = {held: statistics.median(r[held][0] for r in rounds) * 1000
                   for held in stores}
    found["kB"] = {held: max(r[held][1] for r in rounds) for held in stores}

    # Whole cycles, against imports into none run between them.
    cycles = 1 if bench.short else 3
    first = 0
    for held in HELD:
        cycle = found[f"cycle {held}"]
        means, compacting, peaks = [], [], []
        for _ in range(cycles):
            times, nones, peak = cycle_once(wall, bench.scratch, compacted[held], cycle,
                                            packets, first, packet)
            first += cycle
            means.append(statistics.mean(times) / statistics.mean(nones))
            compacting.append(times[-1] * 1000)
            peaks.append(peak)
        found[f"amortized {held}"] = means
        found[f"compacting ms {held}"] = statistics.median(compacting)
        found[f"compacting kB {held}"] = max(peaks) if None not in peaks else None

    crashmail = shutil.which("crashmail")
    if crashmail is not None:
        held_packet = os.path.join(packets.folder, "held.pkt")
        write_packet(held_packet, HELD[0], FIRST_SERIAL["made"])
        _, _, dupes = toss_round(crashmail, bench.scratch, None, held_packet)
        pairs = 3 if bench.short else 9
        memory = interleaved({
            "import": lambda: import_round(wall, bench.scratch, stores[HELD[0]], packet),
            "toss": lambda: toss_round(crashmail, bench.scratch, dupes, packet)}, pairs)
        if memory[0]["import"][1] is not None:
            found["memory"] = [r["import"][1] / r["toss"][1] for r in memory]
            found["memory kB"] = (max(r["import"][1] for r in memory),
                                  max(r["toss"][1] for r in memory))
    return found


def report(bench, found):
    goals = {50000: 1.2, 400000: 1.5}
    for held in HELD:
        ratio_row(f"9. --import, {held:,} ids held / none", found[f"ratio {held}"], None,
                  goals[held], f"<= {goals[held]}")
    ms = found["ms"]
    note(f"{LINES:,} new lines: {ms[0]:.1f} ms into none, {ms[50000]:.1f} and "
         f"{ms[400000]:.1f} ms (medians); at most {found['kB'][0]}, "
         f"{found['kB'][50000]} and {found['kB'][400000]} kB resident")
    for held in HELD:
        ratio_row(f"9. the same over a whole cycle, {held:,} held", found[f"amortized {held}"],
                  None, goals[held], f"<= {goals[held]}")
        compacted, half = found[f"bytes {held}"]
        peak = found[f"compacting kB {held}"]
        note(f"{held:,} held: one import in {found[f'cycle {held}']} compacts, in "
             f"{found[f'compacting ms {held}']:.0f} ms" +
             (f" and {peak} kB" if peak is not None else "") +
             f"; the file {compacted:,} bytes compacted, {half:,} half way")
    if "memory" in found:
        ratio_row("9. peak memory, 50,000 held, --import / crashmail", found["memory"], None,
                  1.5, "<= 1.5")
        note(f"at most {found['memory kB'][0]} kB and {found['memory kB'][1]} kB resident; "
             f"crashmail's dupe file holding 50,000 messages")
    else:
        note("9. peak memory against crashmail: crashmail or GNU time is missing")
