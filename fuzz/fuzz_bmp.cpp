// libFuzzer target for the BMP reader: any bytes either load or raise an Exception.
// What loads is written back and read again, and must give the same pixels.
#include "Graphics.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Small images keep the runs fast; the size checks themselves are the same.
    SetMaxDecodedPixels(1 << 18);
    TMemoryStream in;
    in.Write(data, size);
    in.SetPosition(0);
    TBitmap b;
    try {
        b.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream out;
    b.SaveToStream(out);
    out.SetPosition(0);
    TBitmap again;
    again.LoadFromStream(out);
    if (again.Width() != b.Width() || again.Height() != b.Height() || again.PixelFormat() != b.PixelFormat())
        std::abort();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (again.GetPixel(x, y) != b.GetPixel(x, y))
                std::abort();
    return 0;
}
