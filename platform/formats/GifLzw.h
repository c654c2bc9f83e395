// The LZW compression of GIF image data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses count palette indices, each below 2^minCodeSize (2 to 8), into GIF's data
// sub-blocks: each a length byte (1 to 255) and that many bytes, without the leading code
// size byte and without the empty block that ends them.
std::vector<std::uint8_t> GifLzwEncode(const std::uint8_t* indices, std::size_t count, int minCodeSize);
