// libFuzzer target for the PNG reader; small decoded pictures are written again, losslessly,
// and must read back with the same pixels.
#include "FuzzRoundTrip.h"
#include "Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzLoadAndWriteAgain<TPNGImage>(data, size, TWritten::Lossless);
}
