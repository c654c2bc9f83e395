#include "RegionStatistics.h"

#include "Classes.h"
#include "FourPixels.h"
#include "Parallel.h"

#include <algorithm>
#include <unordered_map>

namespace {
// The channel value of a table index (see PixelIndex).
template <TChannel C> unsigned IndexValue(unsigned index)
{
    if constexpr (C == TChannel::chLuminosity)
        return index / 3;
    else
        return index;
}

// The channel values of rows [y0, y1) into out: 24-bit rows four pixels at a time, 32-bit ones
// straight from their bytes, the other formats through the pixel reader.
template <TChannel C> void RowValues(const TBitmap& picture, int y0, int y1, std::uint8_t* out)
{
    const int w = picture.Width();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = picture.ScanLine(y);
        int x = 0;
        switch (picture.PixelFormat()) {
        case TPixelFormat::pf24bit:
            for (; x + 4 <= w; x += 4, p += 12, out += 4) {
                const TFourPixels four(p);
                Store32(out, IndexValue<C>(four.Index<C>(0)) | (IndexValue<C>(four.Index<C>(1)) << 8) |
                                 (IndexValue<C>(four.Index<C>(2)) << 16) | (IndexValue<C>(four.Index<C>(3)) << 24));
            }
            for (; x < w; ++x, p += 3)
                *out++ = std::uint8_t(ChannelValueOf<C>(p[0], p[1], p[2]));
            break;
        case TPixelFormat::pf32bit:
            for (; x < w; ++x, p += 4)
                *out++ = std::uint8_t(ChannelValueOf<C>(p[0], p[1], p[2]));
            break;
        default:
            for (; x < w; ++x)
                *out++ = std::uint8_t(ChannelValue(picture.GetPixel(x, y), C));
            break;
        }
    }
}

template <TChannel C> void ChannelValues(const TBitmap& picture, std::uint8_t* values)
{
    // Taken as a run starts, on the main thread: bands of rows on every scan thread, each of
    // about a quarter of a million pixels.
    const std::size_t w = std::size_t(picture.Width());
    const int h = picture.Height();
    const int rowsPerPart = int(std::max<std::size_t>(1, (std::size_t(1) << 18) / std::max<std::size_t>(1, w)));
    ParallelFor(std::size_t((h + rowsPerPart - 1) / rowsPerPart), [&](std::size_t part) {
        const int y0 = int(part) * rowsPerPart;
        RowValues<C>(picture, y0, std::min(h, y0 + rowsPerPart), values + std::size_t(y0) * w);
    });
}
} // namespace

TSourceValues SourceValues(const TBitmap& Picture, TChannel Channel)
{
    TSourceValues plane{Picture.Width(), Picture.Height(), Channel, {}};
    plane.Values.resize(std::size_t(plane.Width) * std::size_t(plane.Height));
    std::uint8_t* values = plane.Values.data();
    FaultInPlaneMemory(values, plane.Values.size());
    if (!ForChannel(Channel, [&](auto c) { ChannelValues<decltype(c)::value>(Picture, values); }))
        FillPlane(values, plane.Values.size(), 0);
    return plane;
}

namespace {
// The colour as written, 0xRRGGBB, which orders colours as their #rrggbb texts.
std::uint32_t Rgb(TColor c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
} // namespace

std::vector<TRegionStatistic> RegionStatistics(const TBitmap& Result, const TSourceValues& Source)
{
    if (Source.Width != Result.Width() || Source.Height != Result.Height())
        throw EInvalidOperation(QStringLiteral("The picture has changed since the segmentation."));
    std::unordered_map<TColor, TRegionStatistic> regions;
    // A result has few colours and long runs of each: the last one found is tried first.
    TRegionStatistic* last = nullptr;
    const auto add = [&](int x, int y, unsigned value) {
        const TColor c = Result.GetPixel(x, y);
        if (!last || last->Colour != c)
            last = &regions.try_emplace(c, TRegionStatistic{c, 255, 0, 0}).first->second;
        last->Low = std::min(last->Low, value);
        last->High = std::max(last->High, value);
        ++last->Pixels;
    };
    const std::uint8_t* values = Source.Values.data();
    const std::size_t w = std::size_t(Source.Width), h = std::size_t(Source.Height);
    if (!Source.ByColumns) {
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                add(int(x), int(y), values[y * w + x]);
    } else {
        // Bands of rows, each column down the band: the band's rows of the result stay in
        // the cache while the values are read in runs.
        constexpr std::size_t kBand = 64;
        for (std::size_t y0 = 0; y0 < h; y0 += kBand)
            for (std::size_t x = 0; x < w; ++x)
                for (std::size_t y = y0; y < std::min(h, y0 + kBand); ++y)
                    add(int(x), int(y), values[x * h + y]);
    }
    std::vector<TRegionStatistic> table;
    table.reserve(regions.size());
    for (const auto& [colour, region] : regions)
        table.push_back(region);
    std::sort(table.begin(), table.end(), [](const TRegionStatistic& a, const TRegionStatistic& b) {
        return a.Pixels != b.Pixels ? a.Pixels > b.Pixels : Rgb(a.Colour) < Rgb(b.Colour);
    });
    return table;
}

QString ColourText(TColor Colour)
{
    return u'#' + QStringLiteral("%1").arg(Rgb(Colour), 6, 16, QLatin1Char('0'));
}

QString PercentText(std::uint64_t Pixels, std::uint64_t Total)
{
    const std::uint64_t hundredths = Total ? (Pixels * 20000 + Total) / (2 * Total) : 0;
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

QString RegionStatisticsCsv(const std::vector<TRegionStatistic>& Regions)
{
    std::uint64_t total = 0;
    for (const TRegionStatistic& r : Regions)
        total += r.Pixels;
    QString csv = QStringLiteral("colour,low,high,pixels,percent\n");
    for (const TRegionStatistic& r : Regions)
        csv += QStringLiteral("%1,%2,%3,%4,%5\n")
                   .arg(ColourText(r.Colour))
                   .arg(r.Low)
                   .arg(r.High)
                   .arg(r.Pixels)
                   .arg(PercentText(r.Pixels, total));
    return csv;
}

void SaveRegionStatisticsCsv(const std::vector<TRegionStatistic>& Regions, const QString& FileName)
{
    const QByteArray bytes = RegionStatisticsCsv(Regions).toUtf8();
    TSafeFileWriter file(FileName);
    file.Write(bytes.constData(), std::size_t(bytes.size()));
    file.Commit();
}
