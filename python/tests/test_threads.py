"""Calls from several Python threads: the lock of the interpreter is let go while the core
works, and calls at the same time give what they give one after another."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import parvalo
from conftest import photo


@pytest.mark.parametrize("call", ["write", "objects"])
def test_other_threads_run_while_a_call_works(tmp_path, call):
    # Held through the call, the lock would keep this thread out from the call's start to its
    # end (but for the moment before the call takes it): it must run in the middle too. Writing
    # a large PNG takes a good part of a second even on a fast machine, and finding the objects
    # of a large result of many small pieces some tens of milliseconds: several times the
    # interpreter's switch interval (5 ms), after which a thread waiting for the lock gets it.
    image = photo(3000, 2000, 5)
    banded = parvalo.threshold(image, bands=8)
    calls = {
        "write": lambda: parvalo.write(str(tmp_path / "large.png"), image),
        "objects": lambda: parvalo.objects(banded),
    }
    span = {}
    seen = []

    def work():
        span["start"] = time.perf_counter()
        calls[call]()
        span["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        seen.append(time.perf_counter())
    worker.join()
    start, end = span["start"], span["end"]
    middle = [t for t in seen if start + 0.25 * (end - start) < t < end - 0.25 * (end - start)]
    assert end - start > 0.02 and middle


def test_calls_at_the_same_time_give_what_they_give_one_by_one():
    images = [photo(97, 61, seed) for seed in range(6)]

    def everything(i):
        image = images[i % len(images)]
        result, summary = parvalo.cluster(image, 3 + i % 5, 2 + i % 7, seed_time=100 + i)
        return (
            parvalo.histogram(image, "green").tolist(),
            parvalo.suggest_thresholds(image, 2 + i % 7),
            parvalo.threshold(image, bands=3).tobytes(),
            np.ascontiguousarray(result).tobytes(),
            summary,
        )

    alone = [everything(i) for i in range(24)]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(everything, range(24)))
    assert together == alone
