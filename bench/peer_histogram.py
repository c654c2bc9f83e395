#!/usr/bin/python3
"""The peer of bench_histogram: the same two jobs with NumPy and OpenCV, with OpenCV's
default number of threads, as a user runs them.

Usage: peer_histogram.py RAW WIDTH HEIGHT REPEATS
RAW holds WIDTH x HEIGHT pixels as B, G, R bytes, row by row. Prints one line per job,
"name milliseconds", the best of REPEATS runs.
"""
import sys
import time

import cv2
import numpy as np


def best_ms(job, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        job()
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def luminosity(image):
    b, g, r = (image[:, :, i].astype(np.uint16) for i in range(3))
    return ((r + g + b) // 3).astype(np.uint8)


def main():
    raw, width, height, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    image = np.fromfile(raw, dtype=np.uint8).reshape(height, width, 3)
    # Bands 0, 64, 128, 192, 256 as grey levels.
    lut = np.array([(v // 64) * 64 + 32 for v in range(256)], dtype=np.uint8)

    def histogram():
        return cv2.calcHist([luminosity(image)], [0], None, [256], [0, 256])

    def recolour():
        return cv2.cvtColor(cv2.LUT(luminosity(image), lut), cv2.COLOR_GRAY2BGR)

    plane = luminosity(image)
    print("peer_luminosity_plane %.3f" % best_ms(lambda: luminosity(image), repeats))
    print("peer_calcHist_only %.3f" % best_ms(lambda: cv2.calcHist([plane], [0], None, [256], [0, 256]), repeats))
    print("peer_histogram %.3f" % best_ms(histogram, repeats))
    print("peer_recolour %.3f" % best_ms(recolour, repeats))
    print("peer_memcpy %.3f" % best_ms(lambda: image.copy(), repeats))
    print("peer_threads %d" % cv2.getNumThreads())


if __name__ == "__main__":
    main()
