// libFuzzer target for the JPEG reader; small decoded pictures are also written again.
#include "FuzzRoundTrip.h"
#include "Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzLoadAndWriteAgain<TJPEGImage>(data, size);
}
