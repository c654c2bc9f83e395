"""Parvalo from Python: its picture readers and writers and its two segmentations on NumPy arrays.

Images are arrays of shape (height, width, 3) and dtype uint8 holding R, G, B; the results
are those parvalo-batch gives for the same picture and options, to the bit. Every function
lets other Python threads run while it works. ``parvalo.dask`` spreads the same work over
Dask arrays and clusters.
"""

from ._parvalo import (
    __version__,
    cluster,
    colour_labels,
    histogram,
    object_labels,
    objects,
    read,
    region_stats,
    set_threads,
    suggest_thresholds,
    threads,
    threshold,
    write,
)

__all__ = [
    "cluster",
    "colour_labels",
    "histogram",
    "object_labels",
    "objects",
    "read",
    "region_stats",
    "set_threads",
    "suggest_thresholds",
    "threads",
    "threshold",
    "write",
]
