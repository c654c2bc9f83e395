// Reading and patching the chunks of a PNG stream in the tests that damage one, and making
// streams of chosen pixels and compressed data in the tests that need a hostile one.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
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

// Appends a chunk of that type and data, with its length and CRC.
inline void AppendChunk(std::vector<std::uint8_t>& b, const char* type, const std::uint8_t* data, std::size_t size)
{
    const std::size_t at = b.size();
    for (int k = 0; k < 4; ++k)
        b.push_back(std::uint8_t(size >> (24 - 8 * k)));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data, data + size);
    b.resize(b.size() + 4);
    FixCrc(b, at);
}

enum class TPngInterlace { None, Adam7 };

// The image's filtered rows (filter byte 0) of 8-bit RGB, (x * 13, y * 19, 90) at (x, y);
// interlaced, the rows of the seven passes one after the other.
inline std::vector<std::uint8_t> RgbRows(int width, int height, TPngInterlace interlace)
{
    struct TPass {
        int X, Y, StepX, StepY;
    };
    static const std::vector<TPass> adam7 = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const std::vector<TPass> whole = {{0, 0, 1, 1}};
    const std::vector<TPass>& passes = interlace == TPngInterlace::Adam7 ? adam7 : whole;
    std::vector<std::uint8_t> rows;
    for (const TPass& p : passes) {
        if (p.X >= width)
            continue; // a pass with no columns has no rows either
        for (int y = p.Y; y < height; y += p.StepY) {
            rows.push_back(0);
            for (int x = p.X; x < width; x += p.StepX)
                rows.insert(rows.end(), {std::uint8_t(x * 13), std::uint8_t(y * 19), 90});
        }
    }
    return rows;
}

// A zlib stream of the rows, then megabytes MiB of zeros that the picture does not need,
// compressed about 1000 to 1. The stream is whole and its checksum right.
inline std::vector<std::uint8_t> StreamWithTail(const std::vector<std::uint8_t>& rows, int megabytes)
{
    z_stream z{};
    deflateInit(&z, 9);
    auto compress = [&](const std::vector<std::uint8_t>& in, int flush) {
        std::vector<std::uint8_t> piece(deflateBound(&z, uLong(in.size())) + 16);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        deflate(&z, flush);
        piece.resize(piece.size() - z.avail_out);
        return piece;
    };
    std::vector<std::uint8_t> out = compress(rows, Z_FULL_FLUSH);
    // After a full flush the compressed data refers to nothing before it, so one piece of
    // zeros stands for any number of them.
    const std::vector<std::uint8_t> zeros(std::size_t(1) << 20);
    const std::vector<std::uint8_t> piece = compress(zeros, Z_FULL_FLUSH);
    uLong adler = adler32(adler32(0, nullptr, 0), rows.data(), uInt(rows.size()));
    const uLong zerosAdler = adler32(adler32(0, nullptr, 0), zeros.data(), uInt(zeros.size()));
    for (int i = 0; i < megabytes; ++i) {
        out.insert(out.end(), piece.begin(), piece.end());
        adler = adler32_combine(adler, zerosAdler, z_off_t(zeros.size()));
    }
    std::vector<std::uint8_t> end = compress({}, Z_FINISH); // the last block and the checksum
    deflateEnd(&z);
    for (int k = 0; k < 4; ++k)
        end[end.size() - 4 + std::size_t(k)] = std::uint8_t(adler >> (24 - 8 * k));
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// The whole stream in one IDAT chunk.
constexpr std::size_t kOneIdat = std::numeric_limits<std::uint32_t>::max();

// A PNG file of 8-bit RGB: its header, the chunks given, the compressed stream in IDAT
// chunks of at most idatSize bytes, the end.
inline std::vector<std::uint8_t> RgbPng(int width, int height, TPngInterlace interlace,
                                        const std::vector<std::uint8_t>& stream, std::size_t idatSize = kOneIdat,
                                        const std::vector<std::uint8_t>& chunks = {})
{
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, std::uint8_t(interlace == TPngInterlace::Adam7)};
    for (int k = 0; k < 4; ++k) {
        header[k] = std::uint8_t(std::uint32_t(width) >> (24 - 8 * k));
        header[4 + k] = std::uint8_t(std::uint32_t(height) >> (24 - 8 * k));
    }
    AppendChunk(b, "IHDR", header, sizeof header);
    b.insert(b.end(), chunks.begin(), chunks.end());
    for (std::size_t at = 0; at < stream.size(); at += idatSize)
        AppendChunk(b, "IDAT", stream.data() + at, std::min(idatSize, stream.size() - at));
    AppendChunk(b, "IEND", nullptr, 0);
    return b;
}
