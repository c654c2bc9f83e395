#!/usr/bin/python3
"""Writes a photo-like PNG with Pillow's default save(), for timing a whole batch run's read:
    /usr/bin/python3 bench/photo_png.py OUT.png [WIDTH HEIGHT]      (default 6000 x 4000)
Smooth light, colour at a few scales, and grain, as bench_png's photo."""
import sys

import numpy as np
from PIL import Image

width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (6000, 4000)
rng = np.random.default_rng(11)


def noise(scale):
    small = rng.random((height // scale + 2, width // scale + 2, 3)).astype(np.float32)
    image = Image.fromarray((small * 255).astype(np.uint8)).resize((width, height), Image.BICUBIC)
    return np.asarray(image, dtype=np.float32) / 255


x = np.linspace(0, 1, width, dtype=np.float32)[None, :, None]
y = np.linspace(0, 1, height, dtype=np.float32)[:, None, None]
light = 0.35 + 0.4 * x + 0.2 * np.sin(y * 3.1)
texture = 0.45 * noise(400) + 0.3 * noise(60) + 0.25 * noise(3)
grain = rng.integers(-8, 9, (height, width, 3)).astype(np.float32)
pixels = np.clip(255 * light * (0.4 + 0.9 * texture) + grain, 0, 255).astype(np.uint8)
Image.fromarray(pixels, "RGB").save(sys.argv[1])
