// libFuzzer target for the JPEG reader; the decoded picture is also written again.
#include "Jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // 16 megapixels: a header claiming more is refused before anything is allocated, so the
    // fuzzer finds faults instead of its memory limit.
    SetMaxDecodedPixels(std::int64_t(1) << 24);
    TMemoryStream stream;
    stream.Write(data, size);
    stream.SetPosition(0);
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        if (jpeg.Width() * std::int64_t(jpeg.Height()) <= 1 << 20) {
            TBitmap bitmap;
            bitmap.Assign(jpeg);
            TJPEGImage again;
            again.Assign(bitmap);
            TMemoryStream out;
            again.SaveToStream(out);
        }
    } catch (const Exception&) {
        // Refusals are the reader's and writer's business; only crashes and leaks count.
    }
    return 0;
}
