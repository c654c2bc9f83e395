// Icon reader: directory, DIB and PNG entries, then drawing.
#include "FuzzDraw.h"
#include "Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzLoadAndDraw<TIcon>(data, size);
}
