#!/usr/bin/python3
"""Pillow's side of bench_png, timed in the same run:
    python3 pillow_png.py decode FILE.png        best of three Image.open().load()
    python3 pillow_png.py encode IN.ppm OUT.png  best of two default save(), without the read
Prints the seconds."""
import sys
import time

from PIL import Image


def best(runs, f):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


if sys.argv[1] == "decode":
    print("%.3f" % best(3, lambda: Image.open(sys.argv[2]).load()))
else:
    im = Image.open(sys.argv[2])
    im.load()
    print("%.3f" % best(2, lambda: im.save(sys.argv[3])))
