#!/usr/bin/python3
# The peer of bench_clustering: OpenCV's k-means on the same luminosity plane, one attempt,
# ten iterations, random centres, with OpenCV's default number of threads. Prints the seconds
# it took.
#   /usr/bin/python3 bench/kmeans_peer.py PLANE WIDTH HEIGHT CLUSTERS
import sys
import time

import cv2
import numpy as np


def main():
    path, width, height, clusters = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    plane = np.fromfile(path, dtype=np.uint8)
    assert plane.size == width * height
    data = plane.astype(np.float32).reshape(-1, 1)
    cv2.setRNGSeed(1)
    criteria = (cv2.TERM_CRITERIA_MAX_ITER, 10, 0.0)
    start = time.perf_counter()
    cv2.kmeans(data, clusters, None, criteria, 1, cv2.KMEANS_RANDOM_CENTERS)
    print(f"{time.perf_counter() - start:.3f}")


if __name__ == "__main__":
    main()
