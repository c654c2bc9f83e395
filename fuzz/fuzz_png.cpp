// libFuzzer target for the PNG reader; small decoded pictures are written again, losslessly,
// and must read back with the same pixels. Whenever our own decoding reads a file at all,
// libpng must read it too, with the same pixels.
#include "FuzzRoundTrip.h"
#include "Png.h"
#include "PngDecoder.h"

namespace {

void DirectDecodeMatchesLibpng(const std::uint8_t* data, std::size_t size)
{
    std::optional<TBitmap> direct;
    try {
        direct = DecodePngDirect(data, size);
    } catch (const Exception&) {
        return; // refused before the pixels, as libpng's reader refuses
    }
    if (!direct)
        return;
    TBitmap theirs;
    try {
        theirs = DecodePngByLibpng(data, size);
    } catch (const Exception&) {
        std::abort();
    }
    if (theirs.Width() != direct->Width() || theirs.Height() != direct->Height())
        std::abort();
    for (int y = 0; y < theirs.Height(); ++y)
        for (int x = 0; x < theirs.Width(); ++x)
            if (theirs.GetPixel(x, y) != direct->GetPixel(x, y))
                std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzLoadAndWriteAgain<TPNGImage>(data, size, TWritten::Lossless);
    DirectDecodeMatchesLibpng(data, size);
    return 0;
}
