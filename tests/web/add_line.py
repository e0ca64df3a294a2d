#!/usr/bin/env python3
"""A caller adds a line through the real door: run on a pseudo-terminal in
the board folder, answering yes, typing the handle and the text, and
pressing Enter, then waiting for the door to end.

    add_line.py PROGRAM BOARD HANDLE TEXT [DOOR ARGUMENT ...]
"""

import os
import runpy
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The pseudo-terminal session the pictures are drawn with.
picture = runpy.run_path(os.path.join(ROOT, "scripts", "picture"))


def main():
    program, board, handle, text, *arguments = sys.argv[1:]
    program = os.path.abspath(program)
    session = picture["Session"](program, board, arguments)
    try:
        asked = session.wait_for(picture["QUESTION"], 0)
        session.type(b"y")
        session.wait_for(picture["NAME_FIELD"], asked)
        session.type(handle.encode("cp437") + b"\r" + text.encode("cp437") + b"\r")
        status = session.wait_for_end()
    except picture["Failed"] as failed:
        session.hang_up()
        print(f"add_line.py: {failed}", file=sys.stderr)
        return 1
    if status != 0:
        print(f"add_line.py: the door ended with status {status}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
