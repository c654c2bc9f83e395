"""Parvalo over Dask: the banding of a picture larger than one block, and folders of pictures
spread over the workers of a Dask cluster.

``threshold`` works on a ``dask.array`` of shape (height, width, 3) and dtype uint8, lazily,
with any scheduler. ``map_files`` sends one task per file to a ``dask.distributed`` client;
each task reads its picture and writes its result itself, so that no pixels pass through
the client or the scheduler. The workers need the parvalo package, the scheduler nothing
of it.
"""

import os
import pathlib

import dask
import dask.array as da
import numpy as np

from . import _parvalo

__all__ = ["map_files", "threshold"]

# What map_files runs, and the options each command takes.
_COMMANDS = {
    "convert": (),
    "threshold": ("thresholds", "bands", "channel"),
    "cluster": ("clusters", "tolerance", "channel", "seed_time", "max_passes"),
}


def _image_array(array):
    array = da.asarray(array)
    if array.ndim != 3 or array.shape[2] != 3:
        raise ValueError(f"array must have the shape (height, width, 3), not {array.shape}")
    if array.dtype != np.uint8:
        raise ValueError(f"array must be of dtype uint8, not {array.dtype}")
    # Every block holds the three bytes of its pixels.
    return array.rechunk({2: 3}) if len(array.chunks[2]) > 1 else array


# The tasks call the module through functions of this one: its own functions cannot be
# pickled, these are sent by name.
def _histogram(block, channel):
    return _parvalo.histogram(block, channel)


def _added(histograms):
    return np.sum(histograms, axis=0, dtype=np.uint64)


def _suggested(histogram, bands):
    return _parvalo.suggest_thresholds(histogram, bands)


def _banded(block, thresholds, channel):
    return _parvalo.threshold(block, thresholds, channel)


def threshold(array, thresholds=None, bands=None, channel="luminosity"):
    """The picture banded as parvalo.threshold bands it, block by block, as a Dask array.

    Give thresholds (a list of whole numbers from 0 to 256, or the tool window's text), or
    bands (2 to 8): then the histograms of all blocks are added into the picture's one
    histogram, whose suggested thresholds band every block, so that the result is that of
    the whole picture at once. Nothing is computed before the result is.
    """
    array = _image_array(array)
    if (thresholds is None) == (bands is None):
        raise ValueError("give either thresholds or bands")
    _parvalo.histogram(np.zeros((0, 0, 3), np.uint8), channel)  # the channel, checked now
    if bands is not None:
        _parvalo.suggest_thresholds(np.zeros(256, np.uint64), bands)  # the number, checked now
        counts = [dask.delayed(_histogram)(block, channel) for block in array.to_delayed().ravel()]
        thresholds = dask.delayed(_suggested)(dask.delayed(_added)(counts), bands)
    else:
        thresholds = _parvalo._threshold_list(thresholds)
    return array.map_blocks(_banded, thresholds=thresholds, channel=channel, dtype=np.uint8)


def _output_name(path, out_dir, extension):
    return str(pathlib.Path(out_dir) / (pathlib.Path(os.fsdecode(path)).stem + extension))


def _run_file(path, output, command, options, threads):
    """One file: read, segmented, written; what the command reports about it."""
    if threads is not None:
        _parvalo.set_threads(threads)
    report = {"input": os.fsdecode(path), "output": output}
    # Banding and converting stay in the core's own bitmap from file to file, as
    # parvalo-batch works; the clustering's passes outweigh any copy.
    if command == "threshold":
        suggested = _parvalo._threshold_file(path, output, **options)
        if suggested is not None:
            report["thresholds"] = suggested
    elif command == "convert":
        _parvalo._convert_file(path, output)
    else:
        image, summary = _parvalo.cluster(_parvalo.read(path), **options)
        report.update(summary)
        _parvalo.write(output, image)
    return report


def map_files(paths, out_dir, command, *, client=None, extension=".png", threads=None, **options):
    """Runs the command on every file, one task per file, on the workers of a Dask client.

    command is "convert", "threshold" (options thresholds or bands, channel) or "cluster"
    (options clusters, tolerance, channel, seed_time, max_passes), with the options of the
    function of that name. The result of IN goes to out_dir as IN's name with the extension,
    whose format it names; each task reads and writes its own files, every one written whole
    or not at all, so that a task that a lost worker leaves is run again elsewhere. threads
    sets how many threads the scans of each worker use (default: every core).

    client is a dask.distributed Client, by default the current one; without one the files
    are done in threads of this process. Returns one dict per file, in the order of paths:
    input, output, and what the command reports (cluster: seed_time, clusters, passes,
    converged; threshold with bands: the thresholds).
    """
    if command not in _COMMANDS:
        raise ValueError(f"unknown command: {command} (want {', '.join(_COMMANDS)})")
    unknown = sorted(set(options) - set(_COMMANDS[command]))
    if unknown:
        raise ValueError(f"{command} takes no option {unknown[0]}")
    if command == "threshold":
        if (options.get("thresholds") is None) == (options.get("bands") is None):
            raise ValueError("give either thresholds or bands")
        if options.get("thresholds") is not None:
            options["thresholds"] = _parvalo._threshold_list(options["thresholds"])
    if command == "cluster" and options.get("seed_time") is None:
        # One clock for every file, as one parvalo-batch run over a folder would read it.
        import time

        options["seed_time"] = int(time.time())
    os.makedirs(out_dir, exist_ok=True)
    paths = list(paths)
    outputs = [_output_name(p, out_dir, extension) for p in paths]
    if len(set(outputs)) != len(outputs):
        raise ValueError("two files would be written to the same output")
    if client is None:
        try:
            from distributed import get_client

            client = get_client()
        except (ImportError, ValueError):
            client = None
    if client is None:
        tasks = [dask.delayed(_run_file)(p, o, command, options, threads) for p, o in zip(paths, outputs)]
        return list(dask.compute(*tasks, scheduler="threads"))
    futures = [
        client.submit(_run_file, p, o, command, options, threads, pure=False) for p, o in zip(paths, outputs)
    ]
    return client.gather(futures)
