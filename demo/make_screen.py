#!/usr/bin/env python3
"""Writes the demo board's screen, QUIPWALL.ANS, beside this script.

The screen is CP437 ANSI art for an 80x25 terminal: a logo, a tag line and a
frame around the wall. The door draws the wall's names (right-aligned to
column 32) and texts (columns 36 to 70) on rows 10 to 21 and its question on
row 23 from column 38, so the art leaves those cells blank. It is 22 rows of at
most 79 columns, each ended by CR LF, so it never wraps or scrolls the screen.
After the art come the end-of-file mark 0x1A and a SAUCE record, which
terminals and the door never show.

Run it again after changing the art: python3 demo/make_screen.py
"""

import pathlib
import struct

COLUMNS = 80
ROWS = 22

ESC = "\x1b"
RESET = ESC + "[0m"
BLUE = ESC + "[0;34m"
BRIGHT_BLUE = ESC + "[1;34m"
CYAN = ESC + "[0;36m"
BRIGHT_CYAN = ESC + "[1;36m"
LIGHT_GREY = ESC + "[0;37m"
DARK_GREY = ESC + "[1;30m"
WHITE = ESC + "[1;37m"

# CP437 bytes used by the art.
SHADE_LIGHT, SHADE_MEDIUM, SHADE_DARK = 0xB0, 0xB1, 0xB2
BLOCK_FULL, BLOCK_LOWER, BLOCK_UPPER = 0xDB, 0xDC, 0xDF
H_LINE, V_LINE = 0xC4, 0xB3
TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT = 0xDA, 0xBF, 0xC0, 0xD9
TEE_DOWN, TEE_UP = 0xC2, 0xC1
MIDDLE_DOT, SQUARE = 0xFA, 0xFE

# The wall's cells, which the door draws itself.
WALL_ROWS = range(10, 22)
NAME_COLUMNS = range(21, 33)
TEXT_COLUMNS = range(36, 71)
FRAME_LEFT, FRAME_DIVIDER, FRAME_RIGHT = 19, 34, 72

# The logo's letters, 6 pixels tall: two pixel rows make one text row of
# half blocks.
FONT = {
    "Q": [".###.", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", "###"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#...."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "##.##", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#####"],
}
LOGO_COLOURS = [WHITE, BRIGHT_CYAN, CYAN]


class Row:
    """One screen row: CP437 bytes with colour changes, at most 79 columns."""

    def __init__(self):
        self.data = bytearray()
        self.column = 1  # where the next character goes

    def colour(self, sequence):
        self.data += sequence.encode("ascii")
        return self

    def put(self, chars):
        """Adds text (ASCII) or CP437 byte values at the current column."""
        if isinstance(chars, str):
            chars = chars.encode("ascii")
        elif isinstance(chars, int):
            chars = bytes([chars])
        self.data += bytes(chars)
        self.column += len(chars)
        assert self.column <= COLUMNS, "a row must not reach column 80"
        return self

    def to(self, column):
        """Blanks up to `column` in the default colours."""
        assert column >= self.column, (column, self.column)
        if column > self.column:
            self.colour(RESET).put(" " * (column - self.column))
        return self

    def centred(self, width):
        return self.to(1 + (COLUMNS - width) // 2)


def logo_rows(word):
    glyphs = [FONT[letter] for letter in word]
    width = sum(len(glyph[0]) for glyph in glyphs) + len(glyphs) - 1
    rows = []
    for text_row in range(3):
        row = Row().centred(width).colour(LOGO_COLOURS[text_row])
        cells = []
        for index, glyph in enumerate(glyphs):
            if index:
                cells.append(0x20)
            top, bottom = glyph[2 * text_row], glyph[2 * text_row + 1]
            for upper, lower in zip(top, bottom):
                cells.append({("#", "#"): BLOCK_FULL, ("#", "."): BLOCK_UPPER,
                              (".", "#"): BLOCK_LOWER}.get((upper, lower), 0x20))
        rows.append(row.put(cells))
    return rows


def shade_bar(length, forward=True):
    ramp = [SHADE_LIGHT, SHADE_MEDIUM, SHADE_DARK]
    return (ramp if forward else ramp[::-1]) * (length // 3) + ramp[: length % 3]


def frame_edge(left, tee, right, labels=()):
    row = Row().to(FRAME_LEFT).colour(BLUE).put(left)
    for column in range(FRAME_LEFT + 1, FRAME_RIGHT):
        label = dict(labels).get(column)
        if label:
            row.colour(DARK_GREY).put("[ ").colour(BRIGHT_CYAN).put(label)
            row.colour(DARK_GREY).put(" ]").colour(BLUE)
        elif row.column == column:
            row.put(tee if column == FRAME_DIVIDER else H_LINE)
    return row.put(right)


def wall_row(number):
    # A soft ramp outside the frame, darker towards the wall.
    left = shade_bar(6, forward=True)
    right = shade_bar(6, forward=False)
    row = Row().to(11).colour(BLUE if number % 2 else BRIGHT_BLUE).put(left)
    row.to(FRAME_LEFT).colour(BLUE).put(V_LINE)
    # Columns 33 to 35 are never drawn by the door: the divider lives there.
    row.to(FRAME_DIVIDER).colour(DARK_GREY).put(V_LINE)
    row.to(FRAME_RIGHT).colour(BLUE).put(V_LINE)
    row.to(74).colour(BLUE if number % 2 else BRIGHT_BLUE).put(right)
    return row


def art_rows():
    rule = Row().colour(DARK_GREY).put([H_LINE] * 36).colour(BRIGHT_BLUE)
    rule.put([SQUARE, 0x20, SQUARE, 0x20, SQUARE]).colour(DARK_GREY)
    rule.put([H_LINE] * 38)
    tagline = "tHe WaLL oF oNe-LiNeRZ"
    hint = "SiGN iT"
    tag = Row().centred(len(tagline) + len(hint) + 3)
    tag.colour(LIGHT_GREY).put(tagline).colour(DARK_GREY).put(
        bytes([0x20, MIDDLE_DOT, 0x20])).colour(CYAN).put(hint)
    rows = [rule, Row()]
    rows += logo_rows("QUIPWALL")
    rows += [Row(), tag, Row()]
    rows.append(frame_edge(TOP_LEFT, TEE_DOWN, TOP_RIGHT,
                           labels=[(22, "wHo"), (37, "wHaT"), ]))
    rows += [wall_row(number) for number in WALL_ROWS]
    rows.append(frame_edge(BOTTOM_LEFT, TEE_UP, BOTTOM_RIGHT))
    assert len(rows) == ROWS, len(rows)
    return rows


def sauce(file_size, title, author, group, date, rows):
    def field(text, length):
        return text.encode("ascii").ljust(length, b" ")[:length]

    record = b"SAUCE00"
    record += field(title, 35) + field(author, 20) + field(group, 20)
    record += field(date, 8)
    record += struct.pack("<IBBHHHHBB", file_size, 1, 1, COLUMNS, rows, 0, 0,
                          0, 0)
    record += b"IBM VGA".ljust(22, b"\0")
    assert len(record) == 128
    return record


def main():
    art = bytearray()
    for row in art_rows():
        art += row.data + RESET.encode("ascii") + b"\r\n"
    screen = bytes(art) + b"\x1a" + sauce(
        len(art), "QuiPWaLL DeMo BoaRD", "quipwall", "QuiPWaLL CReW",
        "20261222", ROWS)
    out = pathlib.Path(__file__).resolve().parent / "QUIPWALL.ANS"
    out.write_bytes(screen)
    print(f"{out}: {len(screen)} bytes, {ROWS} rows")


if __name__ == "__main__":
    main()
