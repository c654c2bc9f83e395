// Shared body of the fuzz targets of pictures that are also written: load the bytes, and if
// they load into a small enough picture, convert it to a bitmap and write it again.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <cstdint>

template <class TPictureKind>
int FuzzLoadAndWriteAgain(const std::uint8_t* data, std::size_t size)
{
    // 16 megapixels: a picture claiming more is refused before anything is allocated, so the
    // fuzzer finds faults instead of its memory limit.
    SetMaxDecodedPixels(std::int64_t(1) << 24);
    TMemoryStream stream;
    stream.Write(data, size);
    stream.SetPosition(0);
    try {
        TPictureKind picture;
        picture.LoadFromStream(stream);
        if (picture.Width() * std::int64_t(picture.Height()) <= 1 << 20) {
            TBitmap bitmap;
            bitmap.Assign(picture);
            TPictureKind again;
            again.Assign(bitmap);
            TMemoryStream out;
            again.SaveToStream(out);
        }
    } catch (const Exception&) {
        // Refusals are the reader's and writer's business; only crashes and leaks count.
    }
    return 0;
}
