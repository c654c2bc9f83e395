#!/usr/bin/python3
"""Makes the WebP fixtures beside this script, and the reference decoding of each.

Run from anywhere: /usr/bin/python3 tests/data/webp/make_fixtures.py
Needs Pillow (python3-pil) built with WebP.

Each NAME.webp has NAME.ppm beside it: Pillow's own decoding of the file (over libwebp, as
ours), drawn over white where it is transparent; for the animation, its first frame.
"""
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 37, 23  # odd sizes: partial macroblocks and chroma samples


def path(name):
    return os.path.join(HERE, name)


def source():
    im = Image.new("RGBA", (W, H))
    px = im.load()
    for y in range(H):
        for x in range(W):
            px[x, y] = (x * 255 // (W - 1), y * 255 // (H - 1), (x * y * 7) % 256, (x * 11 + y * 7) % 256)
    return im


def reference(name):
    im = Image.open(path(name + ".webp"))
    im.load()
    rgba = im.convert("RGBA")
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    Image.alpha_composite(white, rgba).convert("RGB").save(path(name + ".ppm"))


def save(name, im, **options):
    im.save(path(name + ".webp"), **options)
    reference(name)


def main():
    src = source()
    rgb = src.convert("RGB")
    save("lossy", rgb, quality=80)
    save("lossless", rgb, lossless=True)
    save("lossy_alpha", src, quality=80)
    save("lossless_alpha", src, lossless=True)
    second = Image.new("RGBA", (W, H), (0, 0, 255, 255))
    save("animated", src, save_all=True, append_images=[second], duration=100, lossless=True)


if __name__ == "__main__":
    main()
