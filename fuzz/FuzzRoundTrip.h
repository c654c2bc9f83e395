// Shared body of the fuzz targets of pictures that are also written: load the bytes, and if
// they load into a small enough picture, convert it to a bitmap and write it again. A
// lossless kind reads the written bytes back too, and must give the same pixels.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

enum class TWritten { Lossy, Lossless };

template <class TPictureKind>
int FuzzLoadAndWriteAgain(const std::uint8_t* data, std::size_t size, TWritten written = TWritten::Lossy,
                          std::int64_t maxWrittenPixels = 1 << 20)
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
        if (picture.Width() * std::int64_t(picture.Height()) <= maxWrittenPixels) {
            TBitmap bitmap;
            bitmap.Assign(picture);
            TPictureKind again;
            again.Assign(bitmap);
            TMemoryStream out;
            again.SaveToStream(out);
            if (written == TWritten::Lossless) {
                out.SetPosition(0);
                TPictureKind back;
                back.LoadFromStream(out);
                TBitmap pixels;
                pixels.Assign(back);
                if (pixels.Width() != bitmap.Width() || pixels.Height() != bitmap.Height())
                    std::abort();
                for (int y = 0; y < bitmap.Height(); ++y)
                    for (int x = 0; x < bitmap.Width(); ++x)
                        if (pixels.GetPixel(x, y) != bitmap.GetPixel(x, y))
                            std::abort();
            }
        }
    } catch (const Exception&) {
        // Refusals are the reader's and writer's business; only crashes, leaks and a lossless
        // round trip that changes pixels count.
    }
    return 0;
}
