"""What the module takes: images in any layout NumPy holds them in, and wrong arguments
refused with the messages parvalo-batch gives for the same values."""

import numpy as np
import pytest

import parvalo
from conftest import photo, run_batch


def layouts(image):
    """The same pixels held in the layouts arrays come in, each a way the rows may be read."""
    bgr = np.ascontiguousarray(image[..., ::-1])
    padded = np.zeros((image.shape[0], image.shape[1] + 3, 3), np.uint8)
    padded[:, : image.shape[1]] = image
    flipped = np.ascontiguousarray(image[::-1])
    wide = np.zeros((image.shape[0], 2 * image.shape[1], 3), np.uint8)
    wide[:, ::2] = image
    frozen = image.copy()
    frozen.flags.writeable = False
    return {
        "packed": np.ascontiguousarray(image),
        "rows apart": padded[:, : image.shape[1]],
        "channels reversed": bgr[..., ::-1],
        "rows upwards": flipped[::-1],
        "columns apart": wide[:, ::2],
        "by columns": np.asfortranarray(image),
        "planes": np.moveaxis(np.ascontiguousarray(np.moveaxis(image, -1, 0)), 0, -1),
        "read-only": frozen,
    }


@pytest.mark.parametrize("layout", list(layouts(photo(5, 3, 0))))
def test_every_layout_gives_the_same_results(layout):
    image = photo(47, 31, 3)
    given = layouts(image)[layout]
    for channel in ["luminosity", "red", "blue"]:
        assert parvalo.histogram(given, channel).tolist() == parvalo.histogram(image, channel).tolist()
        assert parvalo.suggest_thresholds(given, 4, channel) == parvalo.suggest_thresholds(image, 4, channel)
        np.testing.assert_array_equal(parvalo.threshold(given, [50, 150], channel), parvalo.threshold(image, [50, 150], channel))
        assert parvalo.region_stats(given, given, channel) == parvalo.region_stats(image, image, channel)
    np.testing.assert_array_equal(parvalo.cluster(given, 5, seed_time=7)[0], parvalo.cluster(image, 5, seed_time=7)[0])


def test_results_leave_their_arguments_alone():
    image = photo(20, 10, 4)
    kept = image.copy()
    parvalo.threshold(image, bands=3)
    parvalo.cluster(image, 3, seed_time=1)
    parvalo.region_stats(image, image)
    np.testing.assert_array_equal(image, kept)


def test_empty_images():
    empty = np.zeros((0, 7, 3), np.uint8)
    assert parvalo.histogram(empty).sum() == 0
    assert parvalo.threshold(empty, [10]).shape == (0, 7, 3)
    assert parvalo.suggest_thresholds(empty, 3) == [1, 2]
    with pytest.raises(ValueError, match=r"^The image has no pixels to segment\.$"):
        parvalo.cluster(empty, 3)


# A call with one wrong argument and the parvalo-batch options of the same mistake, whose
# message the module gives with the option named as the argument is.
WRONG = [
    ("clusters 0", lambda i: parvalo.cluster(i, 0), ["cluster", "--clusters", "0"], "--clusters", "clusters"),
    ("clusters 257", lambda i: parvalo.cluster(i, 257), ["cluster", "--clusters", "257"], "--clusters", "clusters"),
    ("tolerance 128", lambda i: parvalo.cluster(i, 2, 128), ["cluster", "--clusters", "2", "--tolerance", "128"], "--tolerance", "tolerance"),
    ("tolerance -1", lambda i: parvalo.cluster(i, 2, -1), ["cluster", "--clusters", "2", "--tolerance", "-1"], "--tolerance", "tolerance"),
    ("seed time -1", lambda i: parvalo.cluster(i, 2, seed_time=-1), ["cluster", "--clusters", "2", "--seed-time", "-1"], "--seed-time", "seed_time"),
    ("max passes 0", lambda i: parvalo.cluster(i, 2, max_passes=0), ["cluster", "--clusters", "2", "--max-passes", "0"], "--max-passes", "max_passes"),
    ("max passes 2^32", lambda i: parvalo.cluster(i, 2, max_passes=2**32), ["cluster", "--clusters", "2", "--max-passes", str(2**32)], "--max-passes", "max_passes"),
    ("bands 1", lambda i: parvalo.suggest_thresholds(i, 1), ["histogram", "--bands", "1"], "--bands", "bands"),
    ("bands 9", lambda i: parvalo.threshold(i, bands=9), ["threshold", "--bands", "9"], "--bands", "bands"),
    ("channel", lambda i: parvalo.histogram(i, "hue"), ["histogram", "--channel", "hue"], None, None),
    ("both", lambda i: parvalo.threshold(i, [5], bands=2), ["threshold", "--thresholds", "5", "--bands", "2"], "--thresholds or --bands", "thresholds or bands"),
    ("neither", lambda i: parvalo.threshold(i), ["threshold"], "--thresholds or --bands", "thresholds or bands"),
    ("connectivity 6", lambda i: parvalo.objects(i, 6), ["threshold", "--bands", "2", "--connectivity", "6"], "--connectivity", "connectivity"),
    ("connectivity x", lambda i: parvalo.object_labels(i, "x"), ["threshold", "--bands", "2", "--connectivity", "x"], "--connectivity", "connectivity"),
    ("min pixels 0", lambda i: parvalo.objects(i, min_pixels=0), ["threshold", "--bands", "2", "--min-pixels", "0"], "--min-pixels", "min_pixels"),
]


@pytest.mark.parametrize("call,options,option,argument", [w[1:] for w in WRONG], ids=[w[0] for w in WRONG])
def test_wrong_arguments_raise_the_message_of_parvalo_batch(call, options, option, argument, photos, folder):
    path, image = photos["odd"]
    operands = [path] if options[0] == "histogram" else [path, folder / "out.bmp"]
    said = run_batch(*options, *operands)
    assert said.status == 2
    message = said.err.splitlines()[0].removeprefix("parvalo-batch: ")
    if option:
        message = message.replace(option, argument)
    with pytest.raises(ValueError) as raised:
        call(image)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: parvalo.histogram(np.zeros((4, 4), np.uint8)), r"image must have the shape \(height, width, 3\), not \(4, 4\)"),
        (lambda: parvalo.histogram(np.zeros((4, 4, 4), np.uint8)), r"not \(4, 4, 4\)"),
        (lambda: parvalo.threshold(np.zeros((4, 4, 3)), [1]), "image must be of dtype uint8, not float64"),
        (lambda: parvalo.write("x.png", np.zeros((2, 2, 3), np.int16)), "dtype uint8, not int16"),
        (lambda: parvalo.region_stats(np.zeros((2, 3, 3), np.uint8), np.zeros((3, 2, 3), np.uint8)), r"differ in size \(3x2 and 2x3\)"),
        (lambda: parvalo.region_stats(np.zeros((2, 2, 3), np.uint8), np.zeros((2, 2), np.uint8)), "^result must have the shape"),
        (lambda: parvalo.colour_labels(np.zeros((2, 3, 3), np.uint8), np.zeros((3, 2, 3), np.uint8)), r"differ in size \(3x2 and 2x3\)"),
        (lambda: parvalo.objects(np.zeros((2, 2, 4), np.uint8)), "^result must have the shape"),
        (lambda: parvalo.object_labels(np.zeros((2, 2, 3), np.uint16)), "^result must be of dtype uint8, not uint16"),
        (lambda: parvalo.objects(np.zeros((2, 2, 3), np.uint8), True), "bad value 'True' for connectivity: want 4 or 8"),
        (lambda: parvalo.object_labels(np.zeros((2, 2, 3), np.uint8), "8"), "bad value '8' for connectivity: want 4 or 8"),
        (lambda: parvalo.threshold(np.zeros((2, 2, 3), np.uint8), [10, 257]), "bad value '257' for thresholds"),
        (lambda: parvalo.threshold(np.zeros((2, 2, 3), np.uint8), [True]), "bad value 'True' for thresholds"),
        (lambda: parvalo.threshold(np.zeros((2, 2, 3), np.uint8), 12), "thresholds must be a list of whole numbers or a text, not int"),
        (lambda: parvalo.cluster(np.zeros((2, 2, 3), np.uint8), 2.5), "bad value '2.5' for clusters"),
        (lambda: parvalo.suggest_thresholds(np.zeros(255, np.uint64), 2), r"256 counts, not the shape \(255,\)"),
        (lambda: parvalo.suggest_thresholds(np.full(256, 2**32, np.uint64), 2), "histogram count 4294967296 of value 0 is above 4294967295"),
        (lambda: parvalo.set_threads(1025), "bad value '1025' for count: want a whole number between 0 and 1024"),
    ],
)
def test_arguments_of_no_picture_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_numbers_may_be_numpy_integers(photos):
    _, image = photos["odd"]
    np.testing.assert_array_equal(
        parvalo.threshold(image, np.array([60, 120], np.int64)), parvalo.threshold(image, [60, 120])
    )
    assert parvalo.cluster(image, np.uint8(3), np.int32(5), seed_time=np.int64(9))[1]["clusters"] == 3


def test_set_threads_gives_the_count_before():
    before = parvalo.threads()
    try:
        assert parvalo.set_threads(1) == before
        assert parvalo.threads() == 1
        assert parvalo.set_threads(0) == 1
    finally:
        parvalo.set_threads(0)
    assert parvalo.threads() == before


def test_threshold_writes_into_out():
    image = photo(47, 31, 6)
    want = parvalo.threshold(image, [70, 140], "green")
    assert want.flags["C_CONTIGUOUS"]
    # Apart from the image, in either byte order; and the image itself, banded in place.
    apart = np.zeros_like(image)
    assert parvalo.threshold(image, [70, 140], "green", out=apart) is apart
    np.testing.assert_array_equal(apart, want)
    bgr = np.zeros_like(image)
    parvalo.threshold(image, [70, 140], "green", out=bgr[..., ::-1])
    np.testing.assert_array_equal(bgr[..., ::-1], want)
    for inplace in [image.copy(), np.ascontiguousarray(image[..., ::-1])[..., ::-1]]:
        parvalo.threshold(inplace, [70, 140], "green", out=inplace)
        np.testing.assert_array_equal(inplace, want)


def test_threshold_writes_a_result_larger_than_the_caches_as_a_smaller_one():
    # 17 MB, written straight to memory, new or into out of the other byte order; its halves
    # are small enough to be written through the cache.
    image = photo(2401, 2400, 10)
    halves = np.concatenate([parvalo.threshold(image[:1200], [50, 100, 200], "red"), parvalo.threshold(image[1200:], [50, 100, 200], "red")])
    np.testing.assert_array_equal(parvalo.threshold(image, [50, 100, 200], "red"), halves)
    bgr = np.zeros_like(image)
    parvalo.threshold(image, [50, 100, 200], "red", out=bgr[..., ::-1])
    np.testing.assert_array_equal(bgr[..., ::-1], halves)


@pytest.mark.parametrize(
    "out,message",
    [
        (lambda i: i[:, :-1], r"of the image's shape \(31, 47, 3\)"),
        (lambda i: i.astype(np.int16), "of uint8"),
        (lambda i: i.tolist(), "out must be a NumPy array, not list"),
        (lambda i: np.asfortranarray(i), "three bytes side by side"),
        (lambda i: i[::-1], "the image itself or lie apart from it"),
    ],
)
def test_threshold_refuses_an_out_it_cannot_write_into(out, message):
    image = photo(47, 31, 6)
    with pytest.raises(ValueError, match=message):
        parvalo.threshold(image, [70], out=out(image))
    frozen = image.copy()
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="out is read-only"):
        parvalo.threshold(image, [70], out=frozen)


def test_new_results_never_share_memory():
    # The memory of a result freed is taken again by the next result of its size: results
    # alive meanwhile keep theirs.
    a, b = photo(300, 200, 7), photo(300, 200, 8)
    first = parvalo.threshold(a, [50])
    second = parvalo.threshold(b, [50])
    want_first, want_second = first.copy(), second.copy()
    assert not np.may_share_memory(first, second)
    del first
    third = parvalo.threshold(a, [100, 200])
    np.testing.assert_array_equal(second, want_second)
    np.testing.assert_array_equal(third, parvalo.threshold(a, [100, 200]))
    assert not np.may_share_memory(second, third)
    np.testing.assert_array_equal(want_first, parvalo.threshold(a, [50]))
