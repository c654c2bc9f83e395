// libFuzzer target for the WebP reader; small decoded pictures are written again, losslessly,
// and must read back with the same pixels.
#include "FuzzRoundTrip.h"
#include "Webp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The lossless WebP encoder is slow under the sanitizers: a megapixel takes seconds.
    return FuzzLoadAndWriteAgain<TWebPImage>(data, size, TWritten::Lossless, 1 << 16);
}
