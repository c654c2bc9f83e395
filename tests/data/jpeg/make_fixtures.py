#!/usr/bin/python3
"""Makes the JPEG fixtures beside this script, and the reference decoding of each.

Run from anywhere: /usr/bin/python3 tests/data/jpeg/make_fixtures.py
Needs Pillow (python3-pil) and ImageMagick's `convert`.

Each NAME.jpg has NAME.png beside it: Pillow's own decoding of the file, converted to RGB
(Pillow decodes with the same libjpeg-turbo defaults: islow DCT, fancy upsampling). For
cmyk_plain.jpg, which no tool writes, see below.
"""
import os
import subprocess

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def source(width, height):
    """A picture with gradients in every channel, edges and a few flat patches."""
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            r = x * 255 // max(1, width - 1)
            g = y * 255 // max(1, height - 1)
            b = (x * y * 7) % 256
            if (x // 8 + y // 8) % 3 == 0:
                r, g, b = 250, 240, 20
            px[x, y] = (r, g, b)
    return im


def reference(name):
    Image.open(path(name + ".jpg")).convert("RGB").save(path(name + ".png"))


def strip_app14(data):
    """Removes the Adobe APP14 segment from a JPEG stream."""
    i = data.find(b"\xff\xee")
    assert i > 0
    length = (data[i + 2] << 8) | data[i + 3]
    return data[:i] + data[i + 2 + length:]


def main():
    # 37 pixels wide: not a multiple of the 8- or 16-pixel blocks, so partial blocks show.
    src = source(37, 23)
    src.save(path("source.png"))

    src.save(path("colour.jpg"), quality=85)  # baseline, 4:2:0
    reference("colour")

    src.convert("L").save(path("grey.jpg"), quality=85)
    reference("grey")

    src.save(path("progressive.jpg"), quality=85, progressive=True)
    reference("progressive")

    # Pillow writes CMYK with an Adobe marker (transform 0) and the samples inverted.
    src.convert("CMYK").save(path("cmyk_adobe.jpg"), quality=90)
    reference("cmyk_adobe")

    # ImageMagick writes CMYK as YCCK (Adobe transform 2), inverted.
    subprocess.run(["convert", path("source.png"), "-colorspace", "CMYK", "-quality", "90",
                    path("ycck_adobe.jpg")], check=True)
    reference("ycck_adobe")

    # CMYK without the Adobe marker: a reader must take the samples as plain ink values
    # (0 = no ink). Pillow inverts what it writes, so it is given inverted inks to store the
    # plain ones, and the marker is cut out. Pillow reads every CMYK file as inverted, so
    # the reference is built from the samples it reports: Pillow's c' is 255 - ink, and
    # RGB = (255 - ink) * (255 - k) / 255 = c' * k' / 255.
    Image.eval(src.convert("CMYK"), lambda v: 255 - v).save(path("cmyk_tmp.jpg"), quality=90)
    with open(path("cmyk_tmp.jpg"), "rb") as f:
        data = f.read()
    os.remove(path("cmyk_tmp.jpg"))
    with open(path("cmyk_plain.jpg"), "wb") as f:
        f.write(strip_app14(data))
    cmyk = Image.open(path("cmyk_plain.jpg"))
    assert cmyk.mode == "CMYK"
    out = Image.new("RGB", cmyk.size)
    cp, op = cmyk.load(), out.load()
    for y in range(cmyk.size[1]):
        for x in range(cmyk.size[0]):
            c, m, yy, k = cp[x, y]
            op[x, y] = tuple((v * k + 127) // 255 for v in (c, m, yy))
    out.save(path("cmyk_plain.png"))


if __name__ == "__main__":
    main()
