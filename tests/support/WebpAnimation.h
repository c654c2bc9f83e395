// Builds animated WebP files for the tests: a canvas of any size with one frame, the frame a
// bitmap written as the program writes WebP (lossless) and placed where a case needs it.
#pragma once

#include "PictureTesting.h"
#include "Webp.h"

#include <cstdint>
#include <vector>

namespace WebpAnimation {

inline void Put24(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift : {0, 8, 16})
        out.push_back(std::uint8_t(v >> shift));
}

inline void AppendChunk(std::vector<std::uint8_t>& out, const char* fourcc, const std::vector<std::uint8_t>& payload)
{
    out.insert(out.end(), fourcc, fourcc + 4);
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, std::uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2)
        out.push_back(0);
}

} // namespace WebpAnimation

// RIFF, VP8X (animation) and ANIM chunks for a canvas of canvasWidth x canvasHeight, then one
// ANMF frame holding the bitmap with its top-left corner at (x, y), both even as WebP wants.
inline std::vector<std::uint8_t> OneFrameAnimation(int canvasWidth, int canvasHeight, const TBitmap& frame, int x, int y)
{
    using namespace WebpAnimation;
    const std::vector<std::uint8_t> still = EncodeAs<TWebPImage>(frame); // RIFF, size, WEBP, then the VP8L chunk
    std::vector<std::uint8_t> vp8x = {0x02, 0, 0, 0}; // the animation flag
    Put24(vp8x, std::uint32_t(canvasWidth - 1));
    Put24(vp8x, std::uint32_t(canvasHeight - 1));
    const std::vector<std::uint8_t> anim = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}; // background, loop count
    std::vector<std::uint8_t> anmf;
    for (int v : {x / 2, y / 2, frame.Width() - 1, frame.Height() - 1, 100})
        Put24(anmf, std::uint32_t(v));
    anmf.push_back(0); // blended, not disposed
    anmf.insert(anmf.end(), still.begin() + 12, still.end());

    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    AppendChunk(file, "VP8X", vp8x);
    AppendChunk(file, "ANIM", anim);
    AppendChunk(file, "ANMF", anmf);
    Put32(file, 4, std::uint32_t(file.size() - 8));
    return file;
}
