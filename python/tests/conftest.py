"""What the tests of the module share: parvalo-batch, the fixtures, and pictures made here."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import parvalo

TOP = pathlib.Path(__file__).resolve().parents[2]
BATCH = os.environ.get("PARVALO_BATCH", str(TOP / "build" / "batch" / "parvalo-batch"))
DATA = pathlib.Path(os.environ.get("PARVALO_TEST_DATA", str(TOP / "tests" / "data")))


class BatchResult:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr


def run_batch(*args):
    """parvalo-batch with the arguments, as a shell runs it; its status, stdout and stderr."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    completed = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, env=env, timeout=120)
    return BatchResult(completed)


def batch_ok(*args):
    result = run_batch(*args)
    assert result.status == 0, result.err
    return result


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


@pytest.fixture
def folder(tmp_path):
    return tmp_path


@pytest.fixture(scope="session")
def photos(tmp_path_factory):
    """Pictures written as lossless files for parvalo-batch, with the arrays they hold: an odd
    width, whose rows are padded in a bitmap, and an even one."""
    where = tmp_path_factory.mktemp("photos")
    made = {}
    for name, (w, h, seed) in {"odd": (47, 31, 1), "wide": (160, 90, 2)}.items():
        image = photo(w, h, seed)
        path = where / f"{name}.png"
        parvalo.write(path, image)
        made[name] = (path, image)
    return made
