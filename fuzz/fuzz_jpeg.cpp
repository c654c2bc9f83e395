// libFuzzer target for the JPEG reader; small decoded pictures are also written again. A file
// that the reader decodes in pieces on several threads must load as on one: the same pixels,
// or the same refusal (a difference aborts).
#include "FuzzRoundTrip.h"
#include "Jpeg.h"
#include "Parallel.h"

#include <cstring>

namespace {

struct TLoaded {
    bool Refused = false;
    QString Message;
    TBitmap Pixels;
};

TLoaded LoadOn(unsigned threads, const std::uint8_t* data, std::size_t size)
{
    SetScanThreads(threads);
    TLoaded loaded;
    TMemoryStream stream;
    stream.Write(data, size);
    stream.SetPosition(0);
    try {
        TJPEGImage picture;
        picture.LoadFromStream(stream);
        loaded.Pixels.Assign(picture);
    } catch (const Exception& e) {
        loaded.Refused = true;
        loaded.Message = e.Message;
    }
    SetScanThreads(0);
    return loaded;
}

void LoadsAsOnOneThread(const std::uint8_t* data, std::size_t size)
{
    const TLoaded one = LoadOn(1, data, size), many = LoadOn(4, data, size);
    if (one.Refused != many.Refused || one.Message != many.Message || one.Pixels.Width() != many.Pixels.Width() ||
        one.Pixels.Height() != many.Pixels.Height())
        std::abort();
    for (int y = 0; y < one.Pixels.Height(); ++y)
        if (std::memcmp(one.Pixels.ScanLine(y), many.Pixels.ScanLine(y), std::size_t(one.Pixels.Width()) * 3) != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int result = FuzzLoadAndWriteAgain<TJPEGImage>(data, size); // sets the pixel limit too
    LoadsAsOnOneThread(data, size);
    return result;
}
