"""Pictures made for the tests and the benchmarks."""

import numpy as np


def photo(width, height, seed):
    """A picture with the look of a photograph: smooth gradients in every channel, a few
    shapes, and noise, so that every channel holds many values."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    r = 128 + 100 * np.sin(x / (width / 3.0) + seed)
    g = 128 + 90 * np.cos(y / (height / 2.5))
    b = 255 * (x + y) / (width + height)
    image = np.stack([r, g, b], axis=-1)
    image[(x - width / 3) ** 2 + (y - height / 2) ** 2 < (min(width, height) / 4) ** 2] *= 0.35
    image += rng.normal(0, 12, image.shape)
    return np.clip(image, 0, 255).astype(np.uint8)
