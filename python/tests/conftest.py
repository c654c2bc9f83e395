"""What the tests of the module share: parvalo-batch, the fixtures, and pictures made here."""

import os
import pathlib
import subprocess

import pytest

import parvalo
from photos import photo  # noqa: F401 (the tests take it from here)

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
