"""parvalo.dask on a LocalCluster of several worker processes: the banding of a picture
larger than any block, and files spread over the workers, one of them killed on the way."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import parvalo
from conftest import batch_ok, photo

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import parvalo.dask as pd  # noqa: E402


@pytest.fixture(scope="module")
def client():
    # Processes of their own, as the workers of a real cluster are; spawned, so that each
    # starts its own threads.
    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.mark.parametrize(
    "options",
    [dict(thresholds=[40, 90, 200]), dict(thresholds="30, 150"), dict(bands=4), dict(bands=7, channel="red"), dict(bands=3, channel="blue")],
    ids=["list", "text", "bands", "bands red", "bands blue"],
)
def test_threshold_of_a_dask_array_is_that_of_the_whole_picture(client, options):
    image = photo(301, 203, 9)
    array = da.from_array(image, chunks=(64, 90, 3))  # uneven blocks at the right and the bottom
    assert array.numblocks[:2] == (4, 4)
    banded = pd.threshold(array, **options)
    assert isinstance(banded, da.Array) and banded.shape == image.shape and banded.dtype == np.uint8
    np.testing.assert_array_equal(banded.compute(), parvalo.threshold(image, **options))


def test_threshold_takes_blocks_cut_through_the_channels(client):
    image = photo(120, 80, 4)
    array = da.from_array(image, chunks=(50, 50, 1))
    np.testing.assert_array_equal(pd.threshold(array, bands=3).compute(), parvalo.threshold(image, bands=3))


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda a: pd.threshold(a), "give either thresholds or bands"),
        (lambda a: pd.threshold(a, [1], bands=2), "give either thresholds or bands"),
        (lambda a: pd.threshold(a, bands=9), "bad value '9' for bands"),
        (lambda a: pd.threshold(a, [300]), "bad value '300' for thresholds"),
        (lambda a: pd.threshold(a, [3], channel="hue"), "unknown channel: hue"),
        (lambda a: pd.threshold(a[..., :2], [3]), r"shape \(height, width, 3\), not \(4, 5, 2\)"),
        (lambda a: pd.threshold(a.astype(np.float32), [3]), "dtype uint8, not float32"),
    ],
)
def test_threshold_refuses_wrong_arguments_before_computing(call, message):
    with pytest.raises(ValueError, match=message):
        call(da.zeros((4, 5, 3), dtype=np.uint8, chunks=2))


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    where = tmp_path_factory.mktemp("pictures")
    paths = []
    for i in range(12):
        path = where / f"photo{i:02}.png"
        parvalo.write(path, photo(150 + i, 100, 20 + i))
        paths.append(path)
    return paths


@pytest.mark.parametrize(
    "command,options,batch_options",
    [
        ("threshold", dict(thresholds="60,120,180"), ["--thresholds", "60,120,180"]),
        ("threshold", dict(bands=3, channel="green"), ["--bands", "3", "--channel", "green"]),
        ("cluster", dict(clusters=5, tolerance=12, seed_time=77), ["--clusters", "5", "--tolerance", "12", "--seed-time", "77"]),
        ("convert", {}, []),
    ],
)
def test_map_files_writes_what_parvalo_batch_writes(client, pictures, command, options, batch_options, tmp_path):
    reports = pd.map_files(pictures, tmp_path / "out", command, client=client, extension=".bmp", **options)
    assert [r["input"] for r in reports] == [str(p) for p in pictures]
    for path, report in zip(pictures, reports):
        assert report["output"] == str(tmp_path / "out" / (path.stem + ".bmp"))
        printed = batch_ok(command, *batch_options, path, tmp_path / "batch.bmp").out
        assert (tmp_path / "batch.bmp").read_bytes() == open(report["output"], "rb").read()
        if command == "cluster":
            assert printed.splitlines()[1] == f"clusters: {report['clusters']} of 5"
            assert printed.splitlines()[2] == f"passes: {report['passes']}"
        if "bands" in options:
            assert printed == "thresholds: " + ",".join(map(str, report["thresholds"])) + "\n"


def test_map_files_without_a_client_works_in_this_process(pictures, tmp_path):
    reports = pd.map_files(pictures[:3], tmp_path, "threshold", bands=2)
    for report in reports:
        np.testing.assert_array_equal(parvalo.read(report["output"]), parvalo.threshold(parvalo.read(report["input"]), bands=2))


@pytest.mark.parametrize("command,options", [("threshold", dict(bands=2)), ("convert", {})])
def test_map_files_gives_the_readers_message_for_a_damaged_file(client, pictures, tmp_path, command, options):
    damaged = tmp_path / "damaged.png"
    damaged.write_bytes(pictures[0].read_bytes()[:200])
    with pytest.raises(OSError, match="PNG image is not valid"):
        pd.map_files([pictures[1], damaged], tmp_path / "out", command, client=client, **options)
    assert not (tmp_path / "out" / "damaged.png").exists()


@pytest.mark.parametrize(
    "command,options,message",
    [
        ("segment", {}, "unknown command: segment"),
        ("cluster", dict(clusters=3, bands=2), "cluster takes no option bands"),
        ("threshold", {}, "give either thresholds or bands"),
        ("threshold", dict(thresholds=[999]), "bad value '999' for thresholds"),
    ],
)
def test_map_files_refuses_wrong_arguments(pictures, tmp_path, command, options, message):
    with pytest.raises(ValueError, match=message):
        pd.map_files(pictures, tmp_path, command, **options)


def test_a_worker_killed_mid_run_leaves_every_file_whole(client, tmp_path):
    # Clusterings long enough that the kill meets tasks at work; the worker's tasks run again
    # on the others (or on the worker its nanny starts anew).
    where = tmp_path / "in"
    where.mkdir()
    paths = []
    for i in range(24):
        paths.append(where / f"big{i:02}.png")
        parvalo.write(paths[-1], photo(700, 500, 40 + i))
    options = dict(clusters=40, tolerance=3, seed_time=5, max_passes=3)
    out = tmp_path / "out"
    done = {}
    run = threading.Thread(target=lambda: done.update(reports=pd.map_files(paths, out, "cluster", client=client, threads=1, **options)))
    run.start()
    deadline = time.monotonic() + 120
    while not (out.exists() and len(list(out.glob("*.png"))) >= 3) and time.monotonic() < deadline:
        time.sleep(0.02)
    busy = [w for w, keys in client.processing().items() if keys]
    pids = client.run(os.getpid, workers=busy[:1])
    assert pids
    for pid in pids.values():
        os.kill(pid, signal.SIGKILL)
    run.join(300)
    assert not run.is_alive() and len(done["reports"]) == len(paths)
    for path, report in zip(paths, done["reports"]):
        result, summary = parvalo.cluster(parvalo.read(path), **options)
        np.testing.assert_array_equal(parvalo.read(report["output"]), result)
        assert {k: report[k] for k in summary} == summary
    assert sorted(p.name for p in out.glob("*.png")) == sorted(p.name for p in paths)
    assert not set(pids.values()) & set(client.run(os.getpid).values())


def test_the_example_script_runs_all_three_ways(tmp_path, pictures):
    import subprocess
    import sys

    from conftest import TOP

    script = TOP / "python" / "examples" / "segment.py"
    done = subprocess.run([sys.executable, script, "--workers", "2", tmp_path, *pictures[:2]], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    image = parvalo.read(pictures[0])
    banded = parvalo.threshold(image, bands=4)
    for name in ["photo00-bands.png", "photo00-blocks.png"]:
        np.testing.assert_array_equal(parvalo.read(tmp_path / name), banded)
    assert sorted(p.name for p in (tmp_path / "clustered").iterdir()) == ["photo00.png", "photo01.png"]
