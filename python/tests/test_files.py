"""read and write against parvalo-batch convert, and the failures of files."""

import os

import numpy as np
import pytest
from PIL import Image

import parvalo
from conftest import DATA, batch_ok, run_batch

# One picture of every kind and depth the readers meet, as the fixtures of the C++ tests hold them.
PICTURES = [
    "jpeg/colour.jpg",
    "jpeg/grey.jpg",
    "jpeg/cmyk_adobe.jpg",
    "jpeg/progressive.jpg",
    "png/rgb8.png",
    "png/rgb16.png",
    "png/rgba8_interlaced.png",
    "png/palette4.png",
    "png/grey16.png",
    "gif/gif89a.gif",
    "gif/transparent.gif",
    "bmp/v5-565.bmp",
    "bmp/info-rle8.bmp",
    "bmp/core-1.bmp",
    "tiff/rgb8_bigendian.tif",
    "tiff/cmyk8.tif",
    "tiff/palette4.tif",
    "webp/lossy.webp",
    "webp/lossless_alpha.webp",
    "icon/colours.ico",
    "metafile/wmf-mapping-text.wmf",
    "metafile/emf-path-text.emf",
]


@pytest.mark.parametrize("name", PICTURES)
def test_read_gives_the_pixels_convert_writes(name, folder):
    # What convert wrote, read back by another library: the pixels, their order R, G, B and
    # the rows, whatever the depth of the file.
    batch_ok("convert", DATA / name, folder / "out.png")
    with Image.open(folder / "out.png") as written:
        want = np.asarray(written.convert("RGB"))
    got = parvalo.read(DATA / name)
    assert got.dtype == np.uint8 and got.shape == want.shape
    np.testing.assert_array_equal(got, want)


def test_read_owns_the_decoded_rows():
    # 37 pixels are 111 bytes: the bitmap's rows are 112 bytes apart, and the array keeps them
    # so, for as long as it lives, writable like any other.
    image = parvalo.read(DATA / "jpeg/colour.jpg")
    assert image.shape == (23, 37, 3) and image.strides == (112, 3, 1)
    assert not image.flags["C_CONTIGUOUS"] and image.flags["WRITEABLE"]
    rows = image[2:5]
    first = rows[0, 0].copy()
    del image
    np.testing.assert_array_equal(rows[0, 0], first)
    rows[0, 0] = (1, 2, 3)
    assert rows[0, 0].tolist() == [1, 2, 3]


@pytest.mark.parametrize("extension", ["png", "bmp", "tif", "webp", "gif", "jpg", "jpeg", "tiff", "other"])
@pytest.mark.parametrize("source", ["odd", "wide"])
def test_write_gives_the_file_convert_writes(extension, source, photos, folder):
    path, image = photos[source]
    batch_ok("convert", path, folder / f"batch.{extension}")
    parvalo.write(folder / f"module.{extension}", image)
    assert (folder / f"module.{extension}").read_bytes() == (folder / f"batch.{extension}").read_bytes()


@pytest.mark.parametrize("extension", ["png", "bmp", "tif", "webp"])
def test_lossless_formats_give_back_what_was_written(extension, photos, folder):
    _, image = photos["odd"]
    parvalo.write(str(folder / f"x.{extension}"), image)
    np.testing.assert_array_equal(parvalo.read(os.fsencode(folder / f"x.{extension}")), image)


def test_a_failed_read_says_what_parvalo_batch_says(folder):
    (folder / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    (folder / "picture.xyz").write_bytes(b"whatever")
    for path in [folder / "missing.png", folder / "damaged.png", folder / "picture.xyz", DATA / "bombs/gif-screen.gif"]:
        said = run_batch("convert", path, folder / "out.bmp")
        assert said.status == 1
        with pytest.raises(OSError) as raised:
            parvalo.read(path)
        assert "parvalo-batch: " + str(raised.value) == said.err.strip()


def test_a_failed_write_leaves_the_file_as_it_was(photos, folder):
    _, image = photos["odd"]
    with pytest.raises(OSError, match="Cannot create file"):
        parvalo.write(folder / "no such folder" / "x.png", image)
    target = folder / "kept.png"
    target.write_bytes(b"old")
    with pytest.raises(ValueError, match="Cannot write an empty PNG image"):
        parvalo.write(target, np.zeros((0, 4, 3), np.uint8))
    assert target.read_bytes() == b"old"
