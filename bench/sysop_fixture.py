"""What the sysop's figures put on the bench's board: a big log of who wrote
what, and a drop file for the run."""

import os
import time

LOG_BYTES = 10 * 1024 * 1024
LOG_USER = "BeNCHeR"


def iso_time(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def settings_rows(board):
    """The wall's twelve (handle, text) pairs, oldest first."""
    values = {}
    with open(os.path.join(board, "QUIPWALL.INI"), "rb") as file:
        for line in file.read().split(b"\n"):
            key, sep, value = line.partition(b" = ")
            if sep and not line.startswith(b";"):
                values.setdefault(key.decode(), value)
    return [(values.get(f"WhoSay{n}", b""), values.get(f"WhatSay{n}", b""))
            for n in range(1, 13)]


def write_big_log(board, recent):
    """QUIPWALL.LOG of LOG_BYTES: a year-old filler of other users' lines,
    then `recent` lines of the last hour, oldest first: (handle, text, user)."""
    now = int(time.time())
    old = iso_time(now - 365 * 86400)
    filler = (f"{old}\tadd\t7\tSoMeoNe\tFiLLeR\ta LiNe FRoM LaST YeaR\n"
              .encode())
    tail = b"".join(
        f"{iso_time(now - 3000 + 10 * k)}\tadd\t{k % 12 + 1}\t".encode()
        + user.encode() + b"\t" + handle + b"\t" + text + b"\n"
        for k, (handle, text, user) in enumerate(recent))
    with open(os.path.join(board, "QUIPWALL.LOG"), "wb") as file:
        file.write(filler * ((LOG_BYTES - len(tail)) // len(filler)) + tail)


def drop_file(board):
    """A door32.sys for LOG_USER on a local line; its path."""
    path = os.path.join(board, "door32.sys")
    with open(path, "w") as file:
        file.write("\n".join(["0", "0", "115200", "bench", "1", "Bench Caller",
                              LOG_USER, "10", "60", "1", "1"]) + "\n")
    return path
