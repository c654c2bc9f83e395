#!/usr/bin/env python3
"""Draws the program's emblem and writes it as a 64x64 Windows bitmap of 256 colours.

The emblem is a small landscape picture (sky, sun, hills, a lake) cut by a diagonal: the
upper-left half shows it in smooth colours, the lower-right half the same picture divided
into a few flat regions, as the program does. The corners around the rounded frame are
magenta; the About box treats the colour of the bottom-left pixel as transparent.

With --icons DIR it also draws the same emblem, smoothly and with transparent corners, as
PNG files DIR/SIZExSIZE/apps/parvalo.png for the desktop's icon theme, and as the scalable
drawing DIR/scalable/apps/parvalo.svg.

Usage: scripts/make-emblem.py [OUT]   (default: app/emblem.bmp beside this script's folder)
       scripts/make-emblem.py --icons DIR   (default: desktop/icons beside this script's folder)
Plain Python 3, no extra modules.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 64
TRANSPARENT = (255, 0, 255)
FRAME = (40, 40, 48)


def lerp(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def scene(x, y):
    """The smooth picture at pixel (x, y), y growing downwards, and the region it belongs to."""
    sun_d = math.hypot(x - 44, y - 17)
    hill1 = 36 + 6 * math.sin(x / 9.0)
    hill2 = 44 + 4 * math.cos(x / 7.0 + 1.0)
    if y > 50:
        return lerp((40, 90, 170), (20, 50, 120), (y - 50) / 13.0), "lake"
    if y > hill2:
        return lerp((70, 150, 50), (30, 100, 30), (y - hill2) / 20.0), "near hill"
    if y > hill1:
        return lerp((120, 170, 90), (80, 130, 70), (y - hill1) / 14.0), "far hill"
    if sun_d < 8:
        return lerp((255, 240, 120), (250, 190, 60), sun_d / 8.0), "sun"
    return lerp((120, 180, 250), (230, 240, 255), y / 44.0), "high sky" if y < 22 else "low sky"


# The flat colour of each region in the segmented half.
REGION_COLOURS = {
    "lake": (30, 70, 150), "near hill": (50, 125, 40), "far hill": (110, 160, 80),
    "sun": (250, 210, 80), "high sky": (110, 170, 245), "low sky": (200, 225, 250),
}


def inside_rounded(x, y, inset, radius):
    """True inside the square inset from the edges by `inset`, with rounded corners."""
    lo, hi = inset + radius, SIZE - 1 - inset - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return math.hypot(x - cx, y - cy) <= radius


def pixel(x, y):
    if not inside_rounded(x, y, 0, 9):
        return TRANSPARENT
    if not inside_rounded(x, y, 2, 7):
        return FRAME
    d = x - (SIZE - 1 - y)  # 0 on the diagonal from bottom-left to top-right
    if abs(d) < 0.5:
        return (255, 255, 255)
    rgb, region = scene(x, y)
    return REGION_COLOURS[region] if d > 0 else rgb


def quantise(pixels):
    """A palette of at most 256 colours and the index of every pixel."""
    colours = sorted(set(pixels))
    while len(colours) > 256:  # merge the closest neighbours until the palette fits
        best = min(range(len(colours) - 1),
                   key=lambda i: sum((colours[i][k] - colours[i + 1][k]) ** 2 for k in range(3)))
        del colours[best + 1]
    def nearest(c):
        return min(range(len(colours)), key=lambda i: sum((colours[i][k] - c[k]) ** 2 for k in range(3)))
    index = {c: nearest(c) for c in set(pixels)}
    return colours, [index[c] for c in pixels]


def write_bmp(path, palette, indices):
    row = SIZE  # 64 bytes: already a multiple of 4
    palette = palette + [(0, 0, 0)] * (256 - len(palette))
    pixel_offset = 14 + 40 + 256 * 4
    size = pixel_offset + row * SIZE
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", size, 0, 0, pixel_offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, row * SIZE, 2835, 2835, 256, 0))
        for r, g, b in palette:
            f.write(struct.pack("<BBBB", b, g, r, 0))
        for y in range(SIZE - 1, -1, -1):  # bottom-up rows
            f.write(bytes(indices[y * SIZE:(y + 1) * SIZE]))


ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icon_pixels(size, samples=4):
    """RGBA rows of the emblem at SIZE pixels: each pixel averages samples x samples points of
    the 64-pixel drawing, and the magenta outside the frame becomes transparency."""
    rows = []
    step = SIZE / size / samples
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = pixel((px * samples + sx + 0.5) * step - 0.5, (py * samples + sy + 0.5) * step - 0.5)
                    if c != TRANSPARENT:
                        covered += 1
                        for k in range(3):
                            acc[k] += c[k]
            alpha = round(255 * covered / samples ** 2)
            rgb = [round(a / covered) for a in acc] if covered else [0, 0, 0]
            row += bytes(rgb + [alpha])
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def svg_emblem():
    """The emblem as an SVG drawing in the 64-unit square of the bitmap: the same shapes and
    colours, gradients for the smooth half, flat regions for the segmented one."""
    def rgb(c):
        return "#%02x%02x%02x" % c

    def band(f, y_to):
        points = " ".join("%g,%.2f" % (x, f(x)) for x in range(0, 65))
        return "M0,%d L%s L64,%d Z" % (y_to, points, y_to)

    far = band(lambda x: 36 + 6 * math.sin(x / 9.0), 64)
    near = band(lambda x: 44 + 4 * math.cos(x / 7.0 + 1.0), 64)

    def layers(flat):
        sky_high, sky_low = REGION_COLOURS["high sky"], REGION_COLOURS["low sky"]
        if flat:
            return (
                '<rect width="64" height="22" fill="%s"/><rect y="22" width="64" height="42" fill="%s"/>'
                '<circle cx="44" cy="17" r="8" fill="%s"/><path d="%s" fill="%s"/><path d="%s" fill="%s"/>'
                '<rect y="50.5" width="64" height="14" fill="%s"/>'
                % (rgb(sky_high), rgb(sky_low), rgb(REGION_COLOURS["sun"]), far, rgb(REGION_COLOURS["far hill"]),
                   near, rgb(REGION_COLOURS["near hill"]), rgb(REGION_COLOURS["lake"])))
        return ('<rect width="64" height="64" fill="url(#sky)"/><circle cx="44" cy="17" r="8" fill="url(#sun)"/>'
                '<path d="%s" fill="url(#far)"/><path d="%s" fill="url(#near)"/>'
                '<rect y="50.5" width="64" height="14" fill="url(#lake)"/>' % (far, near))

    def linear(name, a, b, y1, y2):
        return ('<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="0" y1="%g" x2="0" y2="%g">'
                '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
                % (name, y1, y2, rgb(a), rgb(b)))

    defs = (linear("sky", (120, 180, 250), (230, 240, 255), 0, 44)
            + linear("far", (120, 170, 90), (80, 130, 70), 36, 50)
            + linear("near", (70, 150, 50), (30, 100, 30), 44, 64)
            + linear("lake", (40, 90, 170), (20, 50, 120), 50, 63)
            + '<radialGradient id="sun" gradientUnits="userSpaceOnUse" cx="44" cy="17" r="8">'
              '<stop offset="0" stop-color="#fff078"/><stop offset="1" stop-color="#fabe3c"/></radialGradient>'
            + '<clipPath id="inner"><rect x="2" y="2" width="60" height="60" rx="7"/></clipPath>'
            + '<clipPath id="smooth"><polygon points="0,0 63.5,0 0,63.5"/></clipPath>'
            + '<clipPath id="flat"><polygon points="63.5,0 64,0 64,64 0,64 0,63.5"/></clipPath>')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
            '<defs>%s</defs><rect width="64" height="64" rx="9" fill="%s"/>'
            '<g clip-path="url(#inner)"><g clip-path="url(#smooth)">%s</g><g clip-path="url(#flat)">%s</g>'
            '<line x1="0" y1="63.5" x2="63.5" y2="0" stroke="#ffffff" stroke-width="1"/></g></svg>\n'
            % (defs, rgb(FRAME), layers(False), layers(True)))


def write_icons(folder):
    target = os.path.join(folder, "scalable", "apps")
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "parvalo.svg"), "w") as f:
        f.write(svg_emblem())
    for size in ICON_SIZES:
        target = os.path.join(folder, "%dx%d" % (size, size), "apps")
        os.makedirs(target, exist_ok=True)
        write_png(os.path.join(target, "parvalo.png"), size, icon_pixels(size))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) > 1 and sys.argv[1] == "--icons":
        write_icons(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "desktop", "icons"))
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "emblem.bmp")
    pixels = [pixel(x, y) for y in range(SIZE) for x in range(SIZE)]
    palette, indices = quantise(pixels)
    write_bmp(out, palette, indices)


if __name__ == "__main__":
    main()
