#!/usr/bin/python3
"""Makes the PNG fixtures beside this script, and the reference decoding of each.

Run from anywhere: /usr/bin/python3 tests/data/png/make_fixtures.py
Needs Pillow (python3-pil).

The PNG files are written by the small writer below, which can make every colour type,
depth and interlacing the format has (Pillow writes only some). Each NAME.png has NAME.ppm
beside it: Pillow's own decoding of the file, drawn over white where it is transparent.
Pillow takes the high byte of 16-bit colour samples where a reader that rounds may be one
level higher; for 16-bit grey it gives the samples themselves, which are rounded here by
(v * 255 + 32767) / 65535.
"""
import os
import struct
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Adam7: (x start, y start, x step, y step) of the seven passes.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def pack_row(pixels, depth):
    """pixels: list of tuples of samples. Returns the row's bytes at that depth."""
    samples = [s for p in pixels for s in p]
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def write_png(name, width, height, colour, depth, pixel, palette=None, trns=None, interlace=False, ref=True):
    """pixel(x, y) gives the tuple of samples of a pixel."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            # Filter type 1 (Sub) on every other row, 0 on the rest, so both paths are read.
            row = pack_row([pixel(x, y) for x in xs], depth)
            if y % 2:
                bpp = max(1, CHANNELS[colour] * depth // 8)
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(len(row)))
                raw += b"\x01" + row
            else:
                raw += b"\x00" + row
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0))
    if palette:
        data += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(data)
    if ref:
        reference(name)


def reference(name):
    im = Image.open(os.path.join(HERE, name + ".png"))
    im.load()
    if im.mode in ("I", "I;16", "I;16B"):
        grey = [(v * 255 + 32767) // 65535 for v in im.getdata()]
        out = Image.new("RGB", im.size)
        out.putdata([(g, g, g) for g in grey])
    else:
        rgba = im.convert("RGBA")
        white = Image.new("RGBA", im.size, (255, 255, 255, 255))
        out = Image.alpha_composite(white, rgba).convert("RGB")
    out.save(os.path.join(HERE, name + ".ppm"))


W, H = 19, 13  # odd sizes: partial bytes at the ends of low-depth rows, partial Adam7 blocks


def level(x, y, top):
    return (x * 7 + y * 5) % (top + 1)


def main():
    for depth in (1, 2, 4, 8):
        top = (1 << depth) - 1
        write_png("grey%d" % depth, W, H, 0, depth, lambda x, y: (level(x, y, top),))
        palette = [((i * 53) % 256, (i * 97) % 256, (i * 191) % 256) for i in range(1 << depth)]
        write_png("palette%d" % depth, W, H, 3, depth, lambda x, y: (level(x, y, top),), palette=palette)
    write_png("grey16", W, H, 0, 16, lambda x, y: ((x * 3449 + y * 5003) % 65536,))
    write_png("grey8_trns", W, H, 0, 8, lambda x, y: (level(x, y, 3) * 60,), trns=struct.pack(">H", 120))
    palette = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (250, 250, 0)]
    write_png("palette2_trns", W, H, 3, 2, lambda x, y: (level(x, y, 3),), palette=palette,
              trns=bytes([0, 128, 255]))
    write_png("greyalpha8", W, H, 4, 8, lambda x, y: (x * 13 % 256, y * 19 % 256))
    write_png("greyalpha16", W, H, 4, 16, lambda x, y: (x * 3449 % 65536, y * 5003 % 65536))
    write_png("rgb8", W, H, 2, 8, lambda x, y: (x * 13 % 256, y * 19 % 256, (x * y) % 256))
    write_png("rgb16", W, H, 2, 16, lambda x, y: (x * 3449 % 65536, y * 5003 % 65536, (x * y * 257) % 65536))
    write_png("rgb8_trns", W, H, 2, 8, lambda x, y: (level(x, y, 1) * 255, 0, 0), trns=struct.pack(">HHH", 255, 0, 0))
    write_png("rgba8", W, H, 6, 8, lambda x, y: (x * 13 % 256, y * 19 % 256, 90, (x + y) * 11 % 256))
    write_png("rgba16", W, H, 6, 16, lambda x, y: (x * 3449 % 65536, 40000, y * 5003 % 65536, (x + y) * 2801 % 65536))
    write_png("rgba8_interlaced", W, H, 6, 8, lambda x, y: (x * 13 % 256, y * 19 % 256, 90, (x + y) * 11 % 256),
              interlace=True)
    write_png("grey1_interlaced", W, H, 0, 1, lambda x, y: (level(x, y, 1),), interlace=True)
    write_png("palette4_interlaced", W, H, 3, 4, lambda x, y: (level(x, y, 15),),
              palette=[((i * 53) % 256, (i * 97) % 256, (i * 191) % 256) for i in range(16)], interlace=True)
    # Every 16-bit value once, for the rounding to 8 bits; the test knows what to expect.
    write_png("grey16_every_value", 256, 256, 0, 16, lambda x, y: (y * 256 + x,), ref=False)


if __name__ == "__main__":
    main()
