// Old-style metafiles with the placeable header: header, record checks, then playing the records.
#include "FuzzDraw.h"
#include "Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzLoadAndDraw<TMetafile>(data, size);
}
