// The PNG writer: a bitmap of at most 256 colours as a palette of exactly those colours at
// the smallest depth that holds them, unfiltered; a deeper one as 8-bit RGB, each row with
// the filter that leaves the smallest sum of absolute values (as libpng chooses). The pixel
// data is compressed at zlib level 6 on every processor (ParallelDeflate).
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <vector>

// The PNG file of the bitmap. An empty bitmap raises EInvalidGraphic.
std::vector<std::uint8_t> EncodePng(const TBitmap& bitmap);

// A greyscale PNG of 8 or 16 bits a sample from width x height samples row by row (bytes, or
// 16-bit words in the machine's order), unfiltered. An empty image raises EInvalidGraphic.
std::vector<std::uint8_t> EncodeGreyPng(const void* samples, int width, int height, int bits);
