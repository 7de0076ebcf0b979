#!/usr/bin/env python3
"""Draws Keytalk's 16 x 20 window icon (24-bit RGB PNG) without any image library.

The icon is a pale-yellow tag, like the Morse box, with a dot and a dash on it.
Run it again only to change the picture; the PNG is committed.
"""
import sys

from png_file import encode_png

WIDTH, HEIGHT = 16, 20
OUTLINE = (40, 52, 84)
PAPER = (255, 255, 192)
INK = (24, 32, 64)
SHADE = (214, 214, 150)
CLEAR = (255, 255, 255)


def pixel(x, y):
    inside = 1 <= x <= 14 and 1 <= y <= 18
    corner = (x in (1, 14)) and (y in (1, 18))
    if not inside or corner:
        return CLEAR
    border = x in (1, 14) or y in (1, 18) or ((x in (2, 13)) and (y in (2, 17)))
    if border:
        return OUTLINE
    # a hole near the top, as on a luggage tag
    if 7 <= x <= 8 and 3 <= y <= 4:
        return OUTLINE
    # a dot and a dash (the letter A) over a long dash (T)
    if 4 <= x <= 5 and 8 <= y <= 9:
        return INK
    if 7 <= x <= 11 and 8 <= y <= 9:
        return INK
    if 4 <= x <= 11 and 13 <= y <= 14:
        return INK
    if y == 17 or x == 13:
        return SHADE
    return PAPER


def main(path):
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    with open(path, "wb") as out:
        out.write(encode_png(rows))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/icons/keytalk.png")
