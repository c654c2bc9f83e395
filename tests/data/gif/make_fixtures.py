#!/usr/bin/python3
"""Makes the GIF fixtures beside this script, and the reference picture of each.

Run from anywhere: /usr/bin/python3 tests/data/gif/make_fixtures.py
Needs Pillow (python3-pil) and ImageMagick's `convert`.

Each NAME.gif has NAME.png beside it, built from Pillow's decoding of the file's first frame:
its palette indices and colour table, composed as our reader shows a frame. Pixels the frame
leaves uncovered, and transparent ones, take the logical screen's background colour when
there is a global colour table, else white.
"""
import os
import subprocess

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def source(width, height, colours):
    """A picture of a few flat colours in bands and blocks."""
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            k = (x // 5 + 2 * (y // 4)) % len(colours)
            px[x, y] = colours[k]
    return im


PALETTE = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (250, 240, 20), (0, 0, 0),
           (255, 255, 255), (128, 0, 128), (30, 160, 200), (200, 100, 50), (90, 90, 90)]


def parse(data):
    """Offsets in a GIF: the global table's end and the first image descriptor."""
    packed = data[10]
    pos = 13
    if packed & 0x80:
        pos += 3 * (2 << (packed & 7))
    table_end = pos
    while data[pos] == 0x21:  # extensions: label, then sub-blocks up to an empty one
        pos += 2
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    assert data[pos] == 0x2C
    return table_end, pos


def reference(name):
    """Our reading of the first frame, from Pillow's decoding of it."""
    with open(path(name + ".gif"), "rb") as f:
        data = f.read()
    has_global = bool(data[10] & 0x80)
    _, desc = parse(data)
    left, top, w, h = (int.from_bytes(data[desc + 1 + 2 * i:desc + 3 + 2 * i], "little") for i in range(4))
    screen = (int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little"))
    if has_global:
        bg_index = data[11]
        background = tuple(data[13 + 3 * bg_index:16 + 3 * bg_index])
    else:
        background = (255, 255, 255)

    im = Image.open(path(name + ".gif"))
    im.seek(0)
    im.load()
    transparent = im.info.get("transparency")
    # Pillow's frame: indices into its palette of that frame.
    frame = im if im.mode == "P" else None
    assert frame is not None, im.mode
    pal = frame.getpalette()
    out = Image.new("RGB", (max(screen[0], left + w), max(screen[1], top + h)), background)
    op, fp = out.load(), frame.load()
    for y in range(top, top + h):
        for x in range(left, left + w):
            i = fp[x, y]
            op[x, y] = background if i == transparent else tuple(pal[3 * i:3 * i + 3])
    out.save(path(name + ".png"))


def main():
    src = source(37, 23, PALETTE)

    # Pillow writes GIF87a when no extension is needed; without interlacing here.
    src.quantize(colors=len(PALETTE)).save(path("gif87a.gif"), interlace=False)
    # ImageMagick writes GIF89a.
    src.save(path("source.png"))
    subprocess.run(["convert", path("source.png"), "+dither", "-colors", "16", path("gif89a.gif")], check=True)
    os.remove(path("source.png"))

    # Interlaced: Pillow's default for pictures of 16 rows or more.
    source(41, 35, PALETTE).quantize(colors=len(PALETTE)).save(path("interlaced.gif"), interlace=True)

    # Three frames of different colours: only the first one is read.
    frames = [source(20, 18, PALETTE[k:] + PALETTE[:k]).quantize(colors=len(PALETTE)) for k in (0, 3, 6)]
    frames[0].save(path("animated.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0)

    # Transparent: index 2 of the frame is transparent, the background is entry 5.
    t = source(30, 20, PALETTE).quantize(colors=len(PALETTE))
    t.save(path("transparent.gif"), transparency=2, background=5)

    # A frame smaller than the logical screen, placed inside it.
    subprocess.run(["convert", "-size", "12x9", "xc:rgb(0,128,0)", "-fill", "rgb(255,0,0)", "-draw",
                    "rectangle 2,2 6,5", "-background", "rgb(30,160,200)", "-page", "30x20+7+5",
                    path("offset_frame.gif")], check=True)

    # ImageMagick keeps only the colours used, and makes entry 0 the background. Give the
    # table a third colour, not in the frame, and make that the background.
    with open(path("offset_frame.gif"), "rb") as f:
        data = bytearray(f.read())
    table_end, _ = parse(data)
    assert data[10] & 7 == 0  # two entries
    data[10] = (data[10] & ~7) | 1  # four entries
    data[11] = 2
    data[table_end:table_end] = bytes([30, 160, 200, 0, 0, 0])
    with open(path("offset_frame.gif"), "wb") as f:
        f.write(data)

    # The same with its colour table moved from the file (global) to the frame (local):
    # the screen then has no background colour, and shows white around the frame.
    with open(path("offset_frame.gif"), "rb") as f:
        data = bytearray(f.read())
    table_end, desc = parse(data)
    packed = data[10]
    assert packed & 0x80
    table = data[13:table_end]
    local = bytearray(data[:13]) + data[table_end:desc + 10]
    local[10] = packed & 0x70  # no global table
    local[-1] = (local[-1] & 0x40) | 0x80 | (packed & 7)
    local += table + data[desc + 10:]
    with open(path("local_table.gif"), "wb") as f:
        f.write(local)

    for name in ("gif87a", "gif89a", "interlaced", "animated", "transparent", "offset_frame", "local_table"):
        reference(name)


if __name__ == "__main__":
    main()
