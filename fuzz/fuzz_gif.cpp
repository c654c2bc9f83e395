// libFuzzer target for the GIF reader; small decoded pictures are also written again.
#include "FuzzRoundTrip.h"
#include "Gif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzLoadAndWriteAgain<TGIFImage>(data, size);
}
