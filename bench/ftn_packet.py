#!/usr/bin/env python3
"""Writes a Type 2+ packet of echomail for the bench: `count` messages in one
area, each a wall line as another board's wall posts it (AREA, MSGID, TZUTC,
CHRS, the line, a tear line, an origin line, SEEN-BY and PATH), from a node to
a point of its own, as a tosser leaves them for the wall.

    bench/ftn_packet.py OUT [--count N] [--area TAG] [--from Z:N/F]
                        [--to Z:N/F.P] [--password PW] [--seed S]

The layout is the packet's own: a 58-byte header, then packed messages, then
two zero bytes. Every number is 16-bit little-endian.
"""

import argparse
import random
import struct
import sys
import time


def address(text):
    zone, rest = text.split(":")
    net, rest = rest.split("/")
    node, _, point = rest.partition(".")
    return int(zone), int(net), int(node), int(point or 0)


def header(origin, destination, password, when):
    oz, onet, onode, opoint = origin
    dz, dnet, dnode, dpoint = destination
    t = time.gmtime(when)
    capability = 0x0001
    # From a point the origin net is 0xFFFF and the net goes in auxNet.
    net_field, aux = (0xFFFF, onet) if opoint else (onet, 0)
    data = struct.pack("<12H", onode, dnode, t.tm_year, t.tm_mon - 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec, 0, 2, net_field, dnet)
    data += bytes([0xFE, 1])  # product code low, revision major
    data += password.encode("ascii")[:8].ljust(8, b"\0")
    data += struct.pack("<3H", oz, dz, aux)
    data += struct.pack(">H", capability)  # the copy, byte-swapped
    data += bytes([0, 1])  # product code high, revision minor
    data += struct.pack("<5H", capability, oz, dz, opoint, dpoint)
    data += b"\0" * 4
    assert len(data) == 58
    return data


def message(origin_node, destination, tag, serial, handle, text, when, origin_text):
    oz, onet, onode, _ = origin_node
    _, dnet, dnode, _ = destination
    date = time.strftime("%d %b %y  %H:%M:%S", time.gmtime(when)).encode("ascii")
    body = b"".join([
        b"AREA:" + tag.encode("ascii") + b"\r",
        b"\x01MSGID: %d:%d/%d.1 %08x\r" % (oz, onet, onode, serial),
        b"\x01TZUTC: 0000\r",
        b"\x01CHRS: CP437 2\r",
        text + b"\r",
        b"--- bench\r",
        b" * Origin: " + origin_text + b" (%d:%d/%d.1)\r" % (oz, onet, onode),
        b"SEEN-BY: %d/%d %d\r" % (onet, onode, dnode),
        b"\x01PATH: %d/%d\r" % (onet, onode),
    ])
    return (struct.pack("<7H", 2, onode, dnode, onet, dnet, 0, 0) + date + b"\0" +
            b"All\0" + handle + b"\0" + b"wall\0" + body + b"\0")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--area", default="QUIPWALL")
    parser.add_argument("--from", dest="origin", default="21:1/100")
    parser.add_argument("--to", dest="destination", default="21:1/100.1")
    parser.add_argument("--password", default="WALLPW")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first", type=int, default=0,
                        help="the first line's number: packets of other "
                        "numbers hold other messages")
    options = parser.parse_args()

    rng = random.Random(options.seed)
    origin = address(options.origin)
    destination = address(options.destination)
    now = int(time.time())
    words = [b"the", b"wall", b"is", b"back", b"greets", b"to", b"all", b"lamers",
             b"on", b"this", b"net", b"call", b"my", b"board", b"ansi", b"rules"]
    with open(options.out, "wb") as out:
        out.write(header(origin, destination, options.password, now))
        for n in range(options.first, options.first + options.count):
            # Lines of many boards of net 1, over the last two days.
            board = (origin[0], origin[1], 200 + n % 50, 0)
            handle = b"caller%05d" % n
            text = b" ".join(rng.choice(words) for _ in range(6))[:35]
            when = now - 2 * 86400 + (n - options.first) * 17
            out.write(message(board, destination, options.area, 0x10000000 + n, handle,
                              text, when, b"Board %d" % board[2]))
        out.write(b"\0\0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
