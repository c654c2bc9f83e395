#!/usr/bin/env python3
"""Segments pictures with parvalo three ways: one picture in NumPy, one picture as a Dask
array of blocks, and a folder of pictures on the workers of a Dask cluster.

    segment.py [--scheduler ADDRESS] [--workers N] OUT_DIR PICTURE...

Without --scheduler the cluster is a LocalCluster of N worker processes on this machine
(default: one per core); with it, the client joins the scheduler at ADDRESS
(tcp://host:8786), whose workers need the parvalo package too.
"""

import argparse
import os
import pathlib

import dask.array as da

import parvalo
import parvalo.dask


def one_picture(path, out_dir):
    """NumPy: suggested thresholds, the bands, their statistics, and a clustering."""
    image = parvalo.read(path)  # (height, width, 3) uint8, R, G, B
    thresholds = parvalo.suggest_thresholds(image, bands=4)
    banded = parvalo.threshold(image, thresholds)
    parvalo.write(out_dir / f"{path.stem}-bands.png", banded)
    print(f"{path.name}: thresholds {thresholds}")
    for region in parvalo.region_stats(image, banded):
        print(f"  {region['colour']}  values {region['low']:3}-{region['high']:3}  {region['percent']:6.2f} %")
    labelled, run = parvalo.cluster(image, clusters=6, seed_time=1)
    parvalo.write(out_dir / f"{path.stem}-clusters.png", labelled)
    print(f"  clustering: {run['clusters']} clusters, {run['passes']} passes, converged: {run['converged']}")


def as_blocks(path, out_dir):
    """A Dask array: the picture in blocks, banded with the thresholds of its whole histogram."""
    array = da.from_array(parvalo.read(path), chunks=(512, 512, 3))
    banded = parvalo.dask.threshold(array, bands=4)
    parvalo.write(out_dir / f"{path.stem}-blocks.png", banded.compute())
    print(f"{path.name}: {array.numblocks[0] * array.numblocks[1]} blocks banded")


def on_a_cluster(paths, out_dir, scheduler, workers):
    """A Dask cluster: one task per file; each worker reads and writes its own files."""
    from distributed import Client, LocalCluster

    if scheduler:
        client = Client(scheduler)
    else:
        # One worker process per core, each task's scans on one thread.
        client = Client(LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None))
    with client:
        reports = parvalo.dask.map_files(paths, out_dir / "clustered", "cluster", client=client, clusters=6, seed_time=1, threads=1)
    for report in reports:
        print(f"{report['input']} -> {report['output']}: {report['clusters']} clusters, {report['passes']} passes")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheduler", help="address of a Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="worker processes of the LocalCluster")
    parser.add_argument("out_dir", type=pathlib.Path)
    parser.add_argument("pictures", type=pathlib.Path, nargs="+")
    args = parser.parse_args()
    args.out_dir.mkdir(parents=True, exist_ok=True)
    one_picture(args.pictures[0], args.out_dir)
    as_blocks(args.pictures[0], args.out_dir)
    on_a_cluster(args.pictures, args.out_dir, args.scheduler, args.workers)


if __name__ == "__main__":
    main()
