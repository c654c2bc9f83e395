"""The histogram, the suggested thresholds, the banding, the clustering and the region
statistics of the module against parvalo-batch on the same pictures and options, to the bit."""

import csv
import io

import numpy as np
import pytest

import parvalo
from conftest import DATA, batch_ok

CHANNELS = ["luminosity", "red", "green", "blue"]


def stats_rows(region_stats):
    """The module's statistics as the rows of the CSV parvalo-batch writes."""
    return [[r["colour"], str(r["low"]), str(r["high"]), str(r["pixels"]), f"{r['percent']:.2f}"] for r in region_stats]


def csv_rows(path):
    rows = list(csv.reader(io.StringIO(path.read_text())))
    assert rows[0] == ["colour", "low", "high", "pixels", "percent"]
    return rows[1:]


@pytest.fixture(params=["odd", "wide", "jpeg"])
def picture(request, photos):
    """A picture file and the array the module reads from it."""
    path = DATA / "jpeg/colour.jpg" if request.param == "jpeg" else photos[request.param][0]
    return path, parvalo.read(path)


@pytest.mark.parametrize("channel", CHANNELS)
def test_histogram_counts_as_parvalo_batch(picture, channel):
    path, image = picture
    lines = batch_ok("histogram", "--channel", channel, path).out.splitlines()
    want = [int(line.split()[1]) for line in lines[3:]]
    counts = parvalo.histogram(image, channel)
    assert counts.dtype == np.uint64 and counts.shape == (256,)
    assert counts.tolist() == want
    assert int(counts.sum()) == image.shape[0] * image.shape[1]


@pytest.mark.parametrize("bands", [2, 3, 5, 8])
@pytest.mark.parametrize("channel", ["luminosity", "red", "blue"])
def test_suggested_thresholds_as_parvalo_batch(picture, bands, channel):
    path, image = picture
    printed = batch_ok("histogram", "--bands", bands, "--channel", channel, path).out.splitlines()[3]
    suggested = parvalo.suggest_thresholds(image, bands, channel)
    assert printed == "thresholds: " + ",".join(map(str, suggested))
    # From the counts alone, as a histogram gathered elsewhere gives them.
    assert parvalo.suggest_thresholds(parvalo.histogram(image, channel), bands) == suggested


# Options of parvalo-batch threshold and the same given to the module.
THRESHOLDINGS = [
    ("text", ["--thresholds", "60,120,180"], dict(thresholds="60,120,180")),
    ("list", ["--thresholds", "60,120,180"], dict(thresholds=[180, 60, 120])),
    ("one band", ["--thresholds", ""], dict(thresholds=[])),
    ("ends and repeats", ["--thresholds", "0,256,100,100"], dict(thresholds=[0, 256, 100, 100])),
    ("atol tokens", ["--thresholds", " 90abc,+30, 7 7"], dict(thresholds=" 90abc,+30, 7 7")),
    ("bands", ["--bands", "4"], dict(bands=4)),
]


@pytest.mark.parametrize("how", THRESHOLDINGS, ids=[t[0] for t in THRESHOLDINGS])
@pytest.mark.parametrize("channel", CHANNELS)
def test_threshold_writes_what_parvalo_batch_writes(picture, how, channel, folder):
    path, image = picture
    _, options, arguments = how
    batch_ok("threshold", *options, "--channel", channel, "--stats", folder / "batch.csv", path, folder / "batch.png")
    result = parvalo.threshold(image, channel=channel, **arguments)
    parvalo.write(folder / "module.png", result)
    assert (folder / "module.png").read_bytes() == (folder / "batch.png").read_bytes()
    assert stats_rows(parvalo.region_stats(image, result, channel)) == csv_rows(folder / "batch.csv")


def test_threshold_warns_of_the_tokens_parvalo_batch_warns_of(photos, folder):
    path, image = photos["odd"]
    text = "x,300, -4,12, ,-"
    said = batch_ok("threshold", "--thresholds", text, path, folder / "out.bmp")
    with pytest.warns(UserWarning) as warned:
        parvalo.threshold(image, text)
    assert ["warning: " + str(w.message) for w in warned] == [line.removeprefix("parvalo-batch: ") for line in said.err.splitlines()]
    assert len(warned) == 4


# (clusters, tolerance, channel, max passes); None leaves the option out.
CLUSTERINGS = [
    (6, None, None, None),
    (3, 30, "red", None),
    (12, 4, "blue", 2),
    (1, 0, "green", 1),
    (256, 10, None, None),
]


@pytest.mark.parametrize("clusters,tolerance,channel,max_passes", CLUSTERINGS)
@pytest.mark.parametrize("seed_time", [1, 1234567])
def test_cluster_writes_and_reports_what_parvalo_batch_does(picture, clusters, tolerance, channel, max_passes, seed_time, folder):
    path, image = picture
    options = ["--clusters", clusters, "--seed-time", seed_time]
    arguments = dict(seed_time=seed_time)
    for option, name, value in [("--tolerance", "tolerance", tolerance), ("--channel", "channel", channel), ("--max-passes", "max_passes", max_passes)]:
        if value is not None:
            options += [option, value]
            arguments[name] = value
    printed = batch_ok("cluster", *options, "--stats", folder / "batch.csv", path, folder / "batch.png").out
    result, summary = parvalo.cluster(image, clusters, **arguments)
    assert printed == (
        f"seed-time: {summary['seed_time']}\nclusters: {summary['clusters']} of {clusters}\n"
        f"passes: {summary['passes']}\nconverged: {'yes' if summary['converged'] else 'no'}\n"
    )
    assert summary["seed_time"] == seed_time and isinstance(summary["converged"], bool)
    parvalo.write(folder / "module.png", result)
    assert (folder / "module.png").read_bytes() == (folder / "batch.png").read_bytes()
    assert stats_rows(parvalo.region_stats(image, result, channel or "luminosity")) == csv_rows(folder / "batch.csv")


def test_cluster_without_a_seed_time_takes_the_clock(photos):
    import time

    _, image = photos["odd"]
    # The C library's clock and Python's may read a second apart at a second's turn.
    before = int(time.time()) - 1
    _, summary = parvalo.cluster(image, 4)
    assert before <= summary["seed_time"] <= int(time.time()) + 1


def test_region_stats_of_a_known_result():
    # Three columns of sources 10, 20 and 200 under two colours: the first two together.
    source = np.repeat(np.array([[[10] * 3, [20] * 3, [200] * 3]], np.uint8), 2, axis=0)
    result = np.zeros_like(source)
    result[:, 2] = (255, 0, 16)
    assert parvalo.region_stats(source, result) == [
        {"colour": "#000000", "low": 10, "high": 20, "pixels": 4, "percent": 66.67},
        {"colour": "#ff0010", "low": 200, "high": 200, "pixels": 2, "percent": 33.33},
    ]
