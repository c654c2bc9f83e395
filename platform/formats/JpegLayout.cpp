#include "JpegLayout.h"

#include <algorithm>
#include <cstring>

namespace {

// Marker codes, as the format names them.
constexpr std::uint8_t SOF0 = 0xC0, SOF1 = 0xC1, DHT = 0xC4, JPG = 0xC8, DAC = 0xCC, SOF15 = 0xCF;
constexpr std::uint8_t RST0 = 0xD0, RST7 = 0xD7, SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DRI = 0xDD;

unsigned Get16(const std::uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

// Walks the marker segments from SOI up to and including the first SOS, handing each to
// Visit(code, body, length of body) until Visit says no. Returns the offset just past the SOS
// segment, or 0 when a segment is refused, runs past the bytes, or a marker without a segment
// comes first.
template <class TVisit> std::size_t WalkHeader(const std::uint8_t* data, std::size_t size, TVisit&& visit)
{
    if (size < 4 || data[0] != 0xFF || data[1] != SOI)
        return 0;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return 0;
        while (pos < size && data[pos] == 0xFF) // fill bytes before the code
            ++pos;
        if (pos + 2 >= size)
            return 0;
        const std::uint8_t code = data[pos++];
        if (code == 0 || code == 0x01 || code == SOI || code == EOI || (code >= RST0 && code <= RST7))
            return 0;
        const std::size_t length = Get16(data + pos);
        if (length < 2 || length > size - pos)
            return 0;
        if (!visit(code, data + pos + 2, length - 2))
            return 0;
        pos += length;
        if (code == SOS)
            return pos;
    }
}

} // namespace

bool FindRestartFrame(const std::uint8_t* data, std::size_t size, TJpegFrame& frame)
{
    frame = {};
    int components = 0;
    int h[4] = {}, v[4] = {};
    bool haveFrame = false;
    const std::size_t scan = WalkHeader(data, size, [&](std::uint8_t code, const std::uint8_t* body, std::size_t n) {
        if (code == SOF0 || code == SOF1) {
            if (haveFrame || n < 6 || body[0] != 8)
                return false;
            haveFrame = true;
            frame.HeightAt = std::size_t(body - data) + 1;
            frame.Height = int(Get16(body + 1));
            frame.Width = int(Get16(body + 3));
            components = body[5];
            if (components < 1 || components > 4 || n != 6 + 3 * std::size_t(components))
                return false;
            for (int i = 0; i < components; ++i) {
                h[i] = body[7 + 3 * i] >> 4;
                v[i] = body[7 + 3 * i] & 15;
                if (h[i] < 1 || h[i] > 4 || v[i] < 1 || v[i] > 4)
                    return false;
            }
            return true;
        }
        // Every other frame kind: progressive, lossless, hierarchical, arithmetic-coded.
        if (code > SOF1 && code <= SOF15 && code != DHT && code != JPG && code != DAC)
            return false;
        if (code == DRI) {
            if (n != 2)
                return false;
            frame.RestartInterval = Get16(body);
            return true;
        }
        if (code == SOS) {
            // One scan of every component, with the whole spectrum and no successive approximation.
            if (!haveFrame || n < 1 || body[0] != components || n != 1 + 2 * std::size_t(components) + 3)
                return false;
            const std::uint8_t* spectrum = body + 1 + 2 * components;
            return spectrum[0] == 0 && spectrum[1] == 63 && spectrum[2] == 0;
        }
        return true;
    });
    if (!scan || frame.RestartInterval == 0 || frame.Width == 0 || frame.Height == 0)
        return false;
    frame.ScanDataAt = scan;
    if (components == 1) {
        // A scan of one component is not interleaved: its MCU is one block.
        frame.McuWidth = frame.McuHeight = 8;
    } else {
        const int hMax = *std::max_element(h, h + components), vMax = *std::max_element(v, v + components);
        frame.McuWidth = 8 * hMax;
        frame.McuHeight = 8 * vMax;
        frame.VerticalContext = std::any_of(v, v + components, [&](int f) { return f < vMax; });
    }
    frame.McusPerRow = (frame.Width + frame.McuWidth - 1) / frame.McuWidth;
    frame.McuRows = (frame.Height + frame.McuHeight - 1) / frame.McuHeight;
    return true;
}

bool FindRestartIntervals(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t count,
                          std::vector<TJpegInterval>& intervals)
{
    intervals.clear();
    // Each restart marker takes two bytes: a count beyond that cannot be there.
    if (count == 0 || from > size || count > (size - from) / 2 + 1)
        return false;
    intervals.reserve(count);
    std::size_t begin = from, pos = from;
    while (pos < size) {
        const void* found = std::memchr(data + pos, 0xFF, size - pos);
        if (!found)
            return false;
        pos = std::size_t(static_cast<const std::uint8_t*>(found) - data);
        std::size_t code = pos + 1;
        while (code < size && data[code] == 0xFF) // fill bytes
            ++code;
        if (code >= size)
            return false;
        if (data[code] == 0) { // a stuffed FF data byte
            pos = code + 1;
            continue;
        }
        const bool last = intervals.size() + 1 == count;
        if (data[code] >= RST0 && data[code] <= RST7) {
            if (last || data[code] != RST0 + intervals.size() % 8)
                return false;
            intervals.push_back({begin, code - 1});
            begin = pos = code + 1;
            continue;
        }
        if (data[code] != EOI || !last)
            return false;
        intervals.push_back({begin, code - 1});
        return true;
    }
    return false;
}

std::size_t ScanDataOffset(const std::uint8_t* data, std::size_t size)
{
    return WalkHeader(data, size, [](std::uint8_t, const std::uint8_t*, std::size_t) { return true; });
}
