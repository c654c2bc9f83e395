// libFuzzer target for the GIF reader; small decoded pictures are also written again.
#include "Gif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // 16 megapixels: a screen claiming more is refused before anything is allocated, so the
    // fuzzer finds faults instead of its memory limit.
    SetMaxDecodedPixels(std::int64_t(1) << 24);
    TMemoryStream stream;
    stream.Write(data, size);
    stream.SetPosition(0);
    try {
        TGIFImage gif;
        gif.LoadFromStream(stream);
        if (gif.Width() * std::int64_t(gif.Height()) <= 1 << 20) {
            TBitmap bitmap;
            bitmap.Assign(gif);
            TGIFImage again;
            again.Assign(bitmap);
            TMemoryStream out;
            again.SaveToStream(out);
        }
    } catch (const Exception&) {
        // Refusals are the reader's and writer's business; only crashes and leaks count.
    }
    return 0;
}
