#!/usr/bin/python3
"""The peers of bench_objects: the objects of a banded picture as a Python user finds them.

Usage: peer_objects.py RAW WIDTH HEIGHT REPEATS
RAW holds WIDTH x HEIGHT pixels as B, G, R bytes, row by row, of a picture of few colours.
Prints "name milliseconds objects" per job, the best of REPEATS runs:
- opencv: cv2.connectedComponentsWithStats on the mask of the first colour (8-connected),
  with OpenCV's default number of threads;
- skimage: skimage.measure.label of every colour (8-connected, background none) and
  regionprops_table with area, bounding box and centroid; once, as it is slow.
"""
import sys
import time

import numpy as np


def best(job, repeats):
    best_s, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = job()
        best_s = min(best_s, time.perf_counter() - start)
    return best_s * 1000.0, result


def main():
    raw, width, height, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    image = np.fromfile(raw, dtype=np.uint8).reshape(height, width, 3)
    packed = (image[:, :, 0].astype(np.uint32) << 16) | (image[:, :, 1].astype(np.uint32) << 8) | image[:, :, 2]
    try:
        import cv2
        mask = (packed == packed[0, 0]).astype(np.uint8)
        ms, (count, _, _, _) = best(lambda: cv2.connectedComponentsWithStats(mask, connectivity=8), repeats)
        print(f"opencv {ms:.1f} {count - 1}", flush=True)
    except ImportError:
        print("opencv - 0", flush=True)
    try:
        from skimage import measure
        # Colours as 1, 2, ...: label treats 0 as background unless told otherwise.
        _, index = np.unique(packed, return_inverse=True)
        index = index.reshape(height, width) + 1

        def job():
            labels = measure.label(index, connectivity=2, background=0)
            table = measure.regionprops_table(labels, properties=("area", "bbox", "centroid"))
            return len(table["area"])

        ms, count = best(job, 1)
        print(f"skimage {ms:.1f} {count}", flush=True)
    except ImportError:
        print("skimage - 0", flush=True)


if __name__ == "__main__":
    main()
