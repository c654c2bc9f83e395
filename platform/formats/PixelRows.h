// What the PNG, TIFF and WebP readers and writers share: the size check made from the header
// before anything is allocated, the readers' two kinds of message, the turning of decoded
// samples into the B,G,R rows of a 24-bit bitmap (16-bit samples rounded to 8 bits, alpha
// over white), and the rows that the writers store.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <cstdint>

// "<Kind> image is too large (WxH)" (its Reason kOverLimit) unless the picture is within the
// pixel budget (WithinPixelBudget).
void CheckDecodedSize(const char* kind, std::int64_t width, std::int64_t height);

// "<Kind> image is not valid: <text>", the text as the library gives it; check is the
// exception's Reason, a fixed name of what refused.
[[noreturn]] void ThrowNotValid(const char* kind, const QString& text, const char* check);
// The same when the text is itself a fixed one: it is also the Reason.
[[noreturn]] void ThrowNotValid(const char* kind, const char* text);

// A 16-bit sample as 8 bits, rounded: (v * 255 + 32767) / 65535.
constexpr std::uint8_t Scale16(unsigned v)
{
    return std::uint8_t((v * 255u + 32767u) / 65535u);
}

// A colour channel c of opacity a drawn over white, rounded.
constexpr std::uint8_t OverWhite(unsigned c, unsigned a)
{
    return std::uint8_t((c * a + 255u * (255u - a) + 127u) / 255u);
}

// One row of B,G,R,A pixels drawn over white into B,G,R.
void BgraOverWhite(const std::uint8_t* bgra, std::uint8_t* bgr, int width);

// One row of B,G,R pixels as R,G,B.
void BgrToRgb(const std::uint8_t* bgr, std::uint8_t* rgb, int width);

// The fewest bits per pixel, 1, 2, 4 or 8, whose indices reach that many colours.
int PaletteDepthFor(std::size_t colours);

// One row of 8-bit indices packed at that depth, the leftmost pixel in the high bits and the
// last byte padded with zeros: (width * depth + 7) / 8 bytes.
void PackIndices(const std::uint8_t* indices, std::size_t width, int depth, std::uint8_t* out);
