#!/usr/bin/env python3
"""Draws the hicolor theme's square icons from Keytalk's 16 x 20 window icon.

Each size holds the image enlarged by the largest whole factor that fits, with
nearest-neighbour scaling so the pixels stay crisp, centred on a transparent
square. The white field around the tag, which the 24-bit original cannot make
transparent, becomes transparent too. The PNGs are committed; run this again
only after changing app/icons/keytalk.png.

  make-hicolor-icons.py [--source PNG] [--out DIR]   writes DIR/<n>x<n>/apps/<id>.png
  make-hicolor-icons.py --check DIR [--source PNG]    exits 1 unless DIR holds exactly those icons
"""
import argparse
import pathlib
import sys

from png_file import encode_png, read_png

APP_ID = "org.example.Keytalk"
# The theme has no 16 x 16 slot for an image 20 high; 48 is the size the
# theme's fallback rules expect every application to have.
SIZES = (24, 32, 48, 64, 128, 256)
FIELD = (255, 255, 255)
TRANSPARENT = (0, 0, 0, 0)

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_SOURCE = ROOT / "app" / "icons" / "keytalk.png"
DEFAULT_OUT = ROOT / "app" / "icons" / "hicolor"

def clear_field(rows):
    """Makes the white field that touches the border transparent, leaving white inside the tag alone."""
    height, width = len(rows), len(rows[0])
    rows = [list(row) for row in rows]
    todo = [(x, y) for y in range(height) for x in range(width) if x in (0, width - 1) or y in (0, height - 1)]
    while todo:
        x, y = todo.pop()
        if not (0 <= x < width and 0 <= y < height) or rows[y][x][:3] != FIELD or rows[y][x][3] == 0:
            continue
        rows[y][x] = TRANSPARENT
        todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    return rows


def square_icon(rows, size):
    """The image scaled by the largest whole factor that fits, centred on a transparent size x size square."""
    height, width = len(rows), len(rows[0])
    factor = min(size // width, size // height)
    if factor < 1:
        raise ValueError(f"a {width} x {height} image does not fit in {size} x {size}")
    left, top = (size - width * factor) // 2, (size - height * factor) // 2
    out = [[TRANSPARENT] * size for _ in range(size)]
    for y in range(height * factor):
        for x in range(width * factor):
            out[top + y][left + x] = rows[y // factor][x // factor]
    return out


def icon_path(directory, size):
    return pathlib.Path(directory) / f"{size}x{size}" / "apps" / f"{APP_ID}.png"


def expected_icons(source):
    width, height, rows = read_png(source)
    if (width, height) != (16, 20):
        raise ValueError(f"{source}: expected a 16 x 20 image, found {width} x {height}")
    field = clear_field(rows)
    return {size: square_icon(field, size) for size in SIZES}


def write(source, out):
    for size, rows in expected_icons(source).items():
        path = icon_path(out, size)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(encode_png(rows))
        print(path)


def check(source, directory):
    """Compares pixels, not bytes, so that another zlib may compress them differently."""
    expected = expected_icons(source)
    found = sorted(p.relative_to(directory).as_posix() for p in pathlib.Path(directory).rglob("*") if p.is_file())
    wanted = sorted(icon_path(".", size).relative_to(".").as_posix() for size in SIZES)
    problems = []
    if found != wanted:
        problems.append(f"files differ: expected {wanted}, found {found}")
    for size, rows in expected.items():
        path = icon_path(directory, size)
        if not path.is_file():
            continue
        width, height, actual = read_png(path)
        if (width, height) != (size, size):
            problems.append(f"{path}: {width} x {height}, expected {size} x {size}")
        elif actual != rows:
            problems.append(f"{path}: pixels differ from {source} scaled to {size}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=DEFAULT_SOURCE, type=pathlib.Path)
    parser.add_argument("--out", default=DEFAULT_OUT, type=pathlib.Path)
    parser.add_argument("--check", metavar="DIR", type=pathlib.Path)
    args = parser.parse_args()
    if args.check is not None:
        return check(args.source, args.check)
    write(args.source, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
