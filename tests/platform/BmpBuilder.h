// Builds BMP files byte by byte for the reader's tests: every field can be set to what
// a case needs, valid or not.
#pragma once

#include "Types.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

// The defaults describe a 2 x 2, 24-bit, uncompressed picture, but Pixels starts empty and is not
// sized from Width and Height.
struct TBmpBuilder {
    std::uint16_t Signature = 0x4D42;
    std::uint32_t HeaderSize = 40; // 12: OS/2 1.x; 16..64 other than 40/52/56: OS/2 2.x
    std::int32_t Width = 2;
    std::int32_t Height = 2;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
    // Written inside a Windows header of 52 bytes or more, else right after a 40-byte one.
    std::vector<std::uint32_t> Masks;
    // ColoursUsed is not derived from this list; a case that needs the two to agree sets both.
    std::vector<TColor> Palette;
    std::vector<std::uint8_t> Pixels; // exactly as stored in the file
    std::optional<std::uint32_t> Offset; // bfOffBits; by default right after the palette

    std::vector<std::uint8_t> Bytes() const
    {
        // Room for at least 124 bytes lets the code below write its fields without regard to a
        // shorter HeaderSize; the resize further down cuts the surplus.
        std::vector<std::uint8_t> info(HeaderSize == 12 ? 12 : std::max<std::uint32_t>(HeaderSize, 124), 0);
        std::size_t at = 0;
        // Writes the lowest byte first. The position moves on even when bytes fall outside the
        // vector and are dropped.
        auto put = [&](std::vector<std::uint8_t>& v, std::size_t& pos, std::uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                if (pos + std::size_t(i) < v.size())
                    v[pos + std::size_t(i)] = std::uint8_t(value >> (8 * i));
            pos += std::size_t(bytes);
        };
        put(info, at, HeaderSize, 4);
        if (HeaderSize == 12) {
            // This header has 16-bit sizes, so a height of -1 is stored as 65535.
            put(info, at, std::uint16_t(Width), 2);
            put(info, at, std::uint16_t(Height), 2);
            put(info, at, Planes, 2);
            put(info, at, BitCount, 2);
        } else {
            put(info, at, std::uint32_t(Width), 4);
            put(info, at, std::uint32_t(Height), 4);
            put(info, at, Planes, 2);
            put(info, at, BitCount, 2);
            put(info, at, Compression, 4);
            put(info, at, Pixels.size(), 4);
            put(info, at, 2835, 4);
            put(info, at, 2835, 4);
            put(info, at, ColoursUsed, 4);
            put(info, at, 0, 4);
        }
        const bool windowsMasks = HeaderSize == 52 || HeaderSize == 56 || HeaderSize == 108 || HeaderSize == 124;
        // Only masks that fit whole are written: a 52-byte header takes three, a 56-byte one four.
        if (windowsMasks)
            for (std::size_t i = 0; i < Masks.size() && 40 + 4 * i + 4 <= HeaderSize; ++i)
                put(info, at, Masks[i], 4);
        // A 16-byte header, for example, keeps its size, width, height, planes and bit count.
        info.resize(HeaderSize);
        // Appended after the resize, which would otherwise cut them off; info.size() then counts
        // them in the pixel offset.
        if (HeaderSize == 40)
            for (std::uint32_t m : Masks)
                for (int i = 0; i < 4; ++i)
                    info.push_back(std::uint8_t(m >> (8 * i)));

        std::vector<std::uint8_t> table;
        for (TColor c : Palette) {
            table.push_back(std::uint8_t(GetBValue(c)));
            table.push_back(std::uint8_t(GetGValue(c)));
            table.push_back(std::uint8_t(GetRValue(c)));
            // Palette entries take 3 bytes after a 12-byte header and 4 after the others.
            if (HeaderSize != 12)
                table.push_back(0);
        }
        // With the defaults this is 14 + 40 + 0 = 54, the offset of the first pixel byte.
        const std::size_t headers = 14 + info.size() + table.size();
        std::vector<std::uint8_t> out(14, 0);
        std::size_t pos = 0;
        put(out, pos, Signature, 2);
        put(out, pos, headers + Pixels.size(), 4);
        put(out, pos, 0, 4);
        // Offset changes only this field; the pixels still follow the palette directly.
        put(out, pos, Offset ? *Offset : headers, 4);
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), Pixels.begin(), Pixels.end());
        return out;
    }
};
