#!/usr/bin/python3
"""Makes the TIFF fixtures beside this script, and the reference decoding of each.

Run from anywhere: /usr/bin/python3 tests/data/tiff/make_fixtures.py
Needs Pillow (python3-pil) and ImageMagick's convert (/usr/bin/convert).

Pillow writes the common kinds and compressions; ImageMagick the ones Pillow cannot: 2- and
4-bit grey, 16-bit RGB, tiles, separate planes and big-endian files. Each NAME.tif has
NAME.ppm beside it: Pillow's own decoding of the file, drawn over white where it is
transparent. Where Pillow cannot read a file (see below), the reference is made from the
source picture that went into it.
"""
import os
import subprocess

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 37, 23  # odd sizes: partial strips, tiles and bytes


def path(name):
    return os.path.join(HERE, name)


def source():
    im = Image.new("RGBA", (W, H))
    px = im.load()
    for y in range(H):
        for x in range(W):
            px[x, y] = (x * 255 // (W - 1), y * 255 // (H - 1), (x * y * 7) % 256, 255 if (x + y) % 5 else 96)
    return im


def over_white(im):
    rgba = im.convert("RGBA")
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, rgba).convert("RGB")


def reference(name, fallback=None):
    try:
        im = Image.open(path(name + ".tif"))
        im.load()
        if im.mode in ("I;16", "I;16B", "I;16L", "I"):
            grey = [(v * 255 + 32767) // 65535 for v in im.getdata()]
            out = Image.new("RGB", im.size)
            out.putdata([(g, g, g) for g in grey])
        else:
            out = over_white(im)
    except Exception:
        out = over_white(fallback)
    out.save(path(name + ".ppm"))


def pillow(name, im, **options):
    im.save(path(name + ".tif"), **options)
    reference(name)


def magick(name, im, *options):
    im.save(path("magick-source.png"))
    subprocess.run(["/usr/bin/convert", path("magick-source.png"), *options, path(name + ".tif")], check=True)
    os.remove(path("magick-source.png"))
    reference(name, im)


def main():
    src = source()
    rgb = src.convert("RGB")
    grey = rgb.convert("L")
    pillow("bilevel", grey.convert("1"))
    pillow("bilevel_packbits", grey.convert("1"), compression="packbits")
    pillow("grey8", grey)
    pillow("grey8_lzw", grey, compression="tiff_lzw")
    grey16 = Image.new("I;16", (W, H))
    grey16.putdata([(x * 3449 + y * 5003) % 65536 for y in range(H) for x in range(W)])
    pillow("grey16", grey16)
    # Every 16-bit value once, for the rounding to 8 bits; the test knows what to expect.
    every = Image.new("I;16", (256, 256))
    every.putdata(list(range(65536)))
    every.save(path("grey16_every_value.tif"), compression="tiff_adobe_deflate")
    pillow("palette8", rgb.quantize(200))
    pillow("rgb8", rgb)
    pillow("rgb8_lzw", rgb, compression="tiff_lzw")
    pillow("rgb8_deflate", rgb, compression="tiff_adobe_deflate")
    pillow("rgb8_packbits", rgb, compression="packbits")
    pillow("rgb8_jpeg", rgb, compression="jpeg")
    pillow("rgba8", src)
    pillow("cmyk8", rgb.convert("CMYK"))
    magick("grey2", grey, "-depth", "2")
    magick("grey4", grey, "-depth", "4")
    magick("palette4", rgb.quantize(12).convert("RGB"), "-type", "Palette", "-depth", "4")
    magick("rgb16", rgb, "-depth", "16")
    magick("rgb8_tiled", rgb, "-define", "tiff:tile-geometry=16x16", "-compress", "zip")
    magick("rgb8_planes", rgb, "-interlace", "plane", "-compress", "lzw")
    magick("rgb8_bigendian", rgb, "-define", "tiff:endian=msb")
    magick("rgba16_bigendian", src, "-depth", "16", "-define", "tiff:endian=msb")


if __name__ == "__main__":
    main()
