#include "RegionStatistics.h"

#include "Classes.h"
#include "Parallel.h"

#include <algorithm>
#include <unordered_map>

TSourceValues SourceValues(const TBitmap& Picture, TChannel Channel)
{
    TSourceValues plane{Picture.Width(), Picture.Height(), Channel, {}};
    const std::size_t w = std::size_t(plane.Width);
    plane.Values.resize(w * std::size_t(plane.Height));
    // Taken as a run starts, on the main thread: bands of rows on every scan thread, each of
    // about a quarter of a million pixels.
    const int rowsPerPart = int(std::max<std::size_t>(1, (std::size_t(1) << 18) / std::max<std::size_t>(1, w)));
    const std::size_t parts = std::size_t((plane.Height + rowsPerPart - 1) / rowsPerPart);
    ParallelFor(parts, [&](std::size_t part) {
        const int y0 = int(part) * rowsPerPart, y1 = std::min(plane.Height, y0 + rowsPerPart);
        std::uint8_t* out = plane.Values.data() + std::size_t(y0) * w;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < plane.Width; ++x)
                *out++ = std::uint8_t(ChannelValue(Picture.GetPixel(x, y), Channel));
    });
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
    const std::uint8_t* value = Source.Values.data();
    for (int y = 0; y < Source.Height; ++y)
        for (int x = 0; x < Source.Width; ++x, ++value) {
            const TColor c = Result.GetPixel(x, y);
            if (!last || last->Colour != c)
                last = &regions.try_emplace(c, TRegionStatistic{c, 255, 0, 0}).first->second;
            last->Low = std::min<unsigned>(last->Low, *value);
            last->High = std::max<unsigned>(last->High, *value);
            ++last->Pixels;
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
