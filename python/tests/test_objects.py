"""The objects of a result and its label maps against the CSV and the grey images that
parvalo-batch --objects, --labels and --object-labels write for the same picture and options."""

import csv
import io

import numpy as np
import pytest
from PIL import Image

import parvalo
from conftest import batch_ok, photo
from test_arguments import layouts

COLUMNS = ["id", "colour", "pixels", "left", "top", "width", "height", "centroid_x", "centroid_y"]


def two_decimals(mean, pixels):
    """A centroid's coordinate as the CSV writes it: the exact sum of the coordinates behind the
    mean, rounded half up to hundredths."""
    total = round(mean * pixels)
    assert abs(mean * pixels - total) < 1e-6, "a centroid is the mean of whole coordinates"
    hundredths = (total * 200 + pixels) // (2 * pixels)
    return f"{hundredths // 100}.{hundredths % 100:02}"


def csv_rows(objects):
    """The module's columns as the rows of the CSV parvalo-batch writes."""
    rows = []
    for i in range(len(objects["id"])):
        pixels = int(objects["pixels"][i])
        rows.append(
            [str(objects["id"][i]), f"#{objects['colour'][i]:06x}"]
            + [str(objects[c][i]) for c in ["pixels", "left", "top", "width", "height"]]
            + [two_decimals(float(objects[c][i]), pixels) for c in ["centroid_x", "centroid_y"]]
        )
    return rows


def ramp_photo():
    """A photo whose red values run through all 256, column by column, so that 256 bands of
    red give 256 colours: more than a label map of 8 bits holds."""
    image = photo(300, 23, 9)
    image[..., 0] = np.arange(300, dtype=np.uint8)[None, :]
    return image


# The segmentation (as parvalo-batch options and as the module's call), the channel, and
# the objects' options; None leaves an option out.
SEGMENTATIONS = [
    ("bands, defaults", "odd", ["threshold", "--bands", "4"], lambda i, c: parvalo.threshold(i, bands=4, channel=c), "luminosity", None, None),
    ("thresholds, 4-connected", "wide", ["threshold", "--thresholds", "70,140,200"], lambda i, c: parvalo.threshold(i, [70, 140, 200], c), "green", 4, None),
    ("small objects left out", "wide", ["threshold", "--bands", "6"], lambda i, c: parvalo.threshold(i, bands=6, channel=c), "blue", 8, 5),
    ("clusters", "odd", ["cluster", "--clusters", "7", "--seed-time", "3"], lambda i, c: parvalo.cluster(i, 7, channel=c, seed_time=3)[0], "red", 4, 2),
    ("256 colours", "ramp", ["threshold", "--thresholds", ",".join(map(str, range(1, 256)))], lambda i, c: parvalo.threshold(i, list(range(1, 256)), c), "red", 8, 3),
]


@pytest.mark.parametrize("name,picture,options,segment,channel,connectivity,min_pixels", SEGMENTATIONS, ids=[s[0] for s in SEGMENTATIONS])
def test_objects_and_label_maps_are_those_parvalo_batch_writes(name, picture, options, segment, channel, connectivity, min_pixels, photos, folder):
    if picture == "ramp":
        path, image = folder / "ramp.png", ramp_photo()
        parvalo.write(path, image)
    else:
        path, image = photos[picture]
    extra, arguments = [], {}
    for option, argument, value in [("--connectivity", "connectivity", connectivity), ("--min-pixels", "min_pixels", min_pixels)]:
        if value is not None:
            extra += [option, value]
            arguments[argument] = value
    batch_ok(*options, "--channel", channel, *extra, "--objects", folder / "objects.csv", "--labels", folder / "labels.png",
             "--object-labels", folder / "ids.tif", path, folder / "out.png")
    result = segment(image, channel)

    objects = parvalo.objects(result, **arguments)
    assert list(objects) == COLUMNS
    lines = list(csv.reader(io.StringIO((folder / "objects.csv").read_text())))
    assert lines[0] == COLUMNS
    assert csv_rows(objects) == lines[1:]

    ids = parvalo.object_labels(result, *([connectivity] if connectivity else []))
    assert ids.dtype == np.uint32 and ids.shape == image.shape[:2]
    np.testing.assert_array_equal(ids, np.array(Image.open(folder / "ids.tif")))
    # The objects kept are the pieces of those ids.
    for i in [0, len(objects["id"]) - 1]:
        ys, xs = np.nonzero(ids == objects["id"][i])
        assert (len(xs), xs.min(), ys.min()) == (objects["pixels"][i], objects["left"][i], objects["top"][i])
        assert np.all(result[ys, xs] == result[ys[0], xs[0]])

    labels = parvalo.colour_labels(image, result, channel)
    written = Image.open(folder / "labels.png")
    assert labels.dtype == (np.uint16 if name == "256 colours" else np.uint8)
    assert labels.shape == image.shape[:2]
    np.testing.assert_array_equal(labels, np.array(written))


def test_objects_of_a_known_result():
    red, green, blue = (255, 0, 0), (0, 128, 0), (0, 0, 255)
    # A single green pixel, a square of red, a single blue one: numbered by their first pixels.
    result = np.array([[green, red, red], [blue, red, red]], np.uint8)
    everything = parvalo.objects(result)
    assert everything["id"].tolist() == [1, 2, 3]
    assert everything["colour"].tolist() == [0x008000, 0xFF0000, 0x0000FF]
    # The single pixels left out; the square keeps its id.
    square = parvalo.objects(result, min_pixels=2)
    assert {k: v.tolist() for k, v in square.items()} == {
        "id": [2], "colour": [0xFF0000], "pixels": [4], "left": [1], "top": [0], "width": [2], "height": [2],
        "centroid_x": [1.5], "centroid_y": [0.5],
    }
    assert {k: v.dtype for k, v in square.items()} == {
        "id": np.uint32, "colour": np.uint32, "pixels": np.uint64, "left": np.int32, "top": np.int32,
        "width": np.int32, "height": np.int32, "centroid_x": np.float64, "centroid_y": np.float64,
    }
    assert all(len(v) == 0 for v in parvalo.objects(result, min_pixels=5).values())


@pytest.mark.parametrize("connectivity,ids", [(8, [[1, 2], [2, 1]]), (4, [[1, 2], [3, 4]])])
def test_connectivity_joins_corners_or_not(connectivity, ids):
    white, black = (255, 255, 255), (0, 0, 0)
    result = np.array([[white, black], [black, white]], np.uint8)
    assert parvalo.object_labels(result, connectivity).tolist() == ids
    assert parvalo.objects(result, connectivity)["pixels"].tolist() == ([2, 2] if connectivity == 8 else [1, 1, 1, 1])


def test_colour_labels_number_colours_by_their_lowest_source_value():
    # Sources 10, 10, 200 and 5 under four colours; the first two share their lowest value
    # and go by colour, 0x000008 before 0x000009.
    source = np.array([[[10] * 3, [10] * 3, [200] * 3, [5] * 3]], np.uint8)
    result = np.array([[(0, 0, 9), (0, 0, 8), (0, 0, 0), (255, 255, 255)]], np.uint8)
    assert parvalo.colour_labels(source, result).tolist() == [[3, 2, 4, 1]]
    # In the red channel alone the last source value is highest.
    source[0, 3] = (250, 0, 0)
    assert parvalo.colour_labels(source, result, "red").tolist() == [[2, 1, 3, 4]]


def test_empty_results_have_no_objects():
    empty = np.zeros((0, 5, 3), np.uint8)
    assert all(len(v) == 0 for v in parvalo.objects(empty).values())
    assert parvalo.object_labels(empty).shape == (0, 5)
    assert parvalo.colour_labels(empty, empty).shape == (0, 5)


@pytest.mark.parametrize("layout", list(layouts(photo(5, 3, 0))))
def test_every_layout_gives_the_same_objects_and_labels(layout):
    image = photo(47, 31, 3)
    result = parvalo.threshold(image, [80, 160])
    given, source = layouts(result)[layout], layouts(image)[layout]
    want = parvalo.objects(result, 4)
    assert {k: v.tolist() for k, v in parvalo.objects(given, 4).items()} == {k: v.tolist() for k, v in want.items()}
    np.testing.assert_array_equal(parvalo.object_labels(given), parvalo.object_labels(result))
    np.testing.assert_array_equal(parvalo.colour_labels(source, given, "blue"), parvalo.colour_labels(image, result, "blue"))
