#!/usr/bin/python3
"""The OpenCV side of bench_whole.sh: what a Python user writes for
`parvalo-batch threshold --thresholds LIST IN OUT` on luminosity.

    /usr/bin/python3 opencv_threshold.py LIST IN OUT

Reads IN with cv2.imread, takes the luminosity as the program does, (R + G + B) // 3 in
NumPy, recolours it through cv2.LUT with each band's colour (the grey of the band's middle,
rounded down) and writes OUT with cv2.imwrite at its defaults. Prints the seconds from before
the read to after the write: the interpreter's start and the imports are left out."""
import sys
import time

import cv2
import numpy as np


def band_table(text):
    """For every value 0..255 the B, G, R of its band, as cv2.LUT takes a table."""
    bounds = sorted({0, 256, *(int(t) for t in text.split(",") if t.strip())})
    table = np.zeros((256, 1, 3), np.uint8)
    for lo, hi in zip(bounds, bounds[1:]):
        table[lo:hi] = lo + (hi - lo) // 2
    return table


def main():
    table = band_table(sys.argv[1])
    start = time.perf_counter()
    image = cv2.imread(sys.argv[2], cv2.IMREAD_COLOR)
    luminosity = (image.sum(axis=2, dtype=np.uint16) // 3).astype(np.uint8)
    banded = cv2.LUT(cv2.cvtColor(luminosity, cv2.COLOR_GRAY2BGR), table)
    if not cv2.imwrite(sys.argv[3], banded):
        sys.exit("cannot write " + sys.argv[3])
    print("%.4f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
