#!/usr/bin/python3
"""The Python module measured side by side with what it stands in for, in one run:

  peers   suggest_thresholds + threshold on a 24 MP array against scikit-image's
          threshold_multiotsu + np.digitize, for 3 and 5 classes (goal: 50 times faster);
  overhead  threshold on a 24 MP array against the core's own banding of the same picture,
          the "segment" time of parvalo-batch threshold --timings (goal: within 1.2 times);
  files   parvalo.dask.map_files over 200 photos on a LocalCluster of one worker per core
          against parvalo-batch on every core, one process per file through xargs -P, and one
          process for the whole folder (--out-dir, its own --jobs)
          (goal: at least 0.9 times its throughput).

Usage: PYTHONPATH=build/python bench/bench_python.py [BUILD_DIR] [peers|overhead|files]...
Every figure is the best of several runs; the machine's other work shows in them all.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import parvalo

TOP = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOP / "python" / "tests"))
from peer_histogram import best_ms  # noqa: E402
from photos import photo  # noqa: E402

WIDTH, HEIGHT = 6000, 4000  # 24 MP


def peers(image):
    from skimage.filters import threshold_multiotsu

    grey = ((image[..., 0].astype(np.uint16) + image[..., 1] + image[..., 2]) // 3).astype(np.uint8)
    for classes in (3, 5):
        ours = best_ms(lambda: parvalo.threshold(image, parvalo.suggest_thresholds(image, classes)), 10)
        theirs = best_ms(lambda: np.digitize(grey, threshold_multiotsu(grey, classes)), 2 if classes > 3 else 3)
        print(f"{classes} classes: parvalo suggest_thresholds + threshold {ours:.1f} ms, "
              f"scikit-image threshold_multiotsu + np.digitize {theirs:.1f} ms: {theirs / ours:.0f} times faster (goal 50)")


def overhead(image, build):
    with tempfile.TemporaryDirectory() as where:
        picture = os.path.join(where, "in.bmp")
        parvalo.write(picture, image)
        thresholds = "60,120,180"
        command = [str(build / "batch" / "parvalo-batch"), "threshold", "--timings", "--thresholds", thresholds,
                   picture, os.path.join(where, "out.bmp")]
        batch, module = float("inf"), float("inf")
        # Turn about, so that both meet the same moments of the machine.
        for _ in range(15):
            err = subprocess.run(command, capture_output=True, text=True, check=True).stderr
            batch = min(batch, float(next(l for l in err.splitlines() if l.startswith("segment:")).split()[1]))
            module = min(module, best_ms(lambda: parvalo.threshold(image, thresholds), 5))
    print(f"threshold of 24 MP: the module {module:.1f} ms, the core in parvalo-batch {batch:.1f} ms: "
          f"{module / batch:.2f} times (goal at most 1.2)")


def files(build, count=200):
    from distributed import Client, LocalCluster

    import parvalo.dask

    cores = os.cpu_count()
    cache = build / "bench-python-photos"
    cache.mkdir(exist_ok=True)
    paths = [cache / f"photo{i:03}.jpg" for i in range(count)]
    for i, path in enumerate(paths):
        if not path.exists():
            parvalo.write(path, photo(2400, 1600, i))  # 3.8 MP JPEG files
    batch = str(build / "batch" / "parvalo-batch")
    with tempfile.TemporaryDirectory() as where:
        def by_batch():
            subprocess.run(
                ["xargs", "-0", "-P", str(cores), "-I{}", "sh", "-c",
                 f'{batch} threshold --threads 1 --bands 4 "$1" "{where}/$(basename "$1" .jpg).png" > /dev/null', "_", "{}"],
                input=b"\0".join(os.fsencode(p) for p in paths), check=True)

        def by_folder():
            subprocess.run([batch, "threshold", "--bands", "4", "--out-dir", where, "--format", "png", "--overwrite",
                            *map(str, paths)], check=True)

        with LocalCluster(n_workers=cores, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            def by_dask():
                parvalo.dask.map_files(paths, where, "threshold", client=client, bands=4, threads=1)

            by_dask()  # every worker imports the module once
            ours, theirs, folder = float("inf"), float("inf"), float("inf")
            for _ in range(3):
                theirs = min(theirs, best_ms(by_batch, 1))
                folder = min(folder, best_ms(by_folder, 1))
                ours = min(ours, best_ms(by_dask, 1))
    print(f"{count} photos, threshold --bands 4 to PNG on {cores} cores: map_files {count / ours * 1000:.1f} files/s; "
          f"parvalo-batch through xargs -P {count / theirs * 1000:.1f} files/s: {theirs / ours:.2f} times its throughput; "
          f"parvalo-batch --out-dir with its own --jobs {count / folder * 1000:.1f} files/s: {folder / ours:.2f} times "
          f"its throughput (goal at least 0.9)")


def main():
    args = sys.argv[1:]
    build = pathlib.Path(args.pop(0)) if args and args[0] not in ("peers", "overhead", "files") else TOP / "build"
    wanted = args or ["peers", "overhead", "files"]
    image = photo(WIDTH, HEIGHT, 1) if {"peers", "overhead"} & set(wanted) else None
    if "peers" in wanted:
        peers(image)
    if "overhead" in wanted:
        overhead(image, build)
    if "files" in wanted:
        files(build)


if __name__ == "__main__":
    main()
