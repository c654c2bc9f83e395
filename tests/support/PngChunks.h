// Reading and patching the chunks of a PNG stream in the tests that damage one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::uint32_t Big32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b.at(at)) << 24 | std::uint32_t(b.at(at + 1)) << 16 | std::uint32_t(b.at(at + 2)) << 8 |
           b.at(at + 3);
}

// Offset of the first chunk of that type (its length field), or 0.
inline std::size_t FindChunk(const std::vector<std::uint8_t>& b, const char* type)
{
    for (std::size_t at = 8; at + 8 <= b.size(); at += 12 + Big32(b, at))
        if (std::memcmp(b.data() + at + 4, type, 4) == 0)
            return at;
    return 0;
}

// The CRC of a chunk after its bytes were changed.
inline void FixCrc(std::vector<std::uint8_t>& b, std::size_t chunk)
{
    const std::uint32_t n = Big32(b, chunk);
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = chunk + 4; i < chunk + 8 + n; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k)
        b[chunk + 8 + n + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
}
