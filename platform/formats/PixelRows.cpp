/*
 * Checks and row conversions shared by the picture codecs. The two refusals throw EInvalidGraphic,
 * while the row functions check nothing and rely on the caller for buffers of sufficient size.
 */
#include "PixelRows.h"

#include <cstring>

void CheckDecodedSize(const char* kind, std::int64_t width, std::int64_t height)
{
    if (!WithinPixelBudget(width, height))
        ThrowTooLarge(QString::fromLatin1(kind) + QStringLiteral(" image is too large (%dx%d)"), width, height);
}

void ThrowNotValid(const char* kind, const QString& text, const char* check)
{
    throw EInvalidGraphic(QString::fromLatin1(kind) + QStringLiteral(" image is not valid: ") + text, check);
}

void ThrowNotValid(const char* kind, const char* text)
{
    ThrowNotValid(kind, QString::fromLatin1(text), text);
}

void BgraOverWhite(const std::uint8_t* bgra, std::uint8_t* bgr, int width)
{
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned a = bgra[3];
        // Opaque pixels skip the division; the formula would return the same value.
        if (a == 255) {
            bgr[0] = bgra[0];
            bgr[1] = bgra[1];
            bgr[2] = bgra[2];
        } else {
            bgr[0] = OverWhite(bgra[0], a);
            bgr[1] = OverWhite(bgra[1], a);
            bgr[2] = OverWhite(bgra[2], a);
        }
    }
}

// The buffers must be distinct: in place, the first write would destroy the blue still to be read.
void BgrToRgb(const std::uint8_t* bgr, std::uint8_t* rgb, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

int PaletteDepthFor(std::size_t colours)
{
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

void PackIndices(const std::uint8_t* indices, std::size_t width, int depth, std::uint8_t* out)
{
    if (depth == 8) {
        std::memcpy(out, indices, width);
        return;
    }
    // Indices are not masked, so each must be below 1 << depth or it spills into its neighbour. At
    // depth 2, a row of 1, 2, 3 builds 1, 6, 27, then 108 with the zero padding.
    const std::size_t perByte = std::size_t(8 / depth);
    for (std::size_t x = 0; x < width; x += perByte) {
        unsigned v = 0;
        for (std::size_t k = 0; k < perByte; ++k)
            v = (v << depth) | (x + k < width ? indices[x + k] : 0u);
        out[x / perByte] = std::uint8_t(v);
    }
}
