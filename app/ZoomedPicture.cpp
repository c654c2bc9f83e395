#include "ZoomedPicture.h"

#include "Graphics.h"
#include "Parallel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Averages of 2 x 2 blocks of rows a and b (b null at an odd bottom edge) into out, with the
// red and blue channels summed side by side in one word and green in another. Pixel(row, x)
// reads a pixel as a colour.
template <class TRow, class TPixel> void HalveRowPair(TRow a, TRow b, int width, QRgb* out, TPixel Pixel)
{
    const int pairs = width / 2;
    if (b) {
        for (int x = 0; x < pairs; ++x) {
            const QRgb p = Pixel(a, 2 * x), q = Pixel(a, 2 * x + 1), r = Pixel(b, 2 * x), s = Pixel(b, 2 * x + 1);
            const quint32 rb = (p & 0xFF00FF) + (q & 0xFF00FF) + (r & 0xFF00FF) + (s & 0xFF00FF) + 0x020002;
            const quint32 g = (p & 0xFF00) + (q & 0xFF00) + (r & 0xFF00) + (s & 0xFF00) + 0x0200;
            out[x] = 0xFF000000 | ((rb >> 2) & 0xFF00FF) | ((g >> 2) & 0xFF00);
        }
    } else {
        for (int x = 0; x < pairs; ++x) {
            const QRgb p = Pixel(a, 2 * x), q = Pixel(a, 2 * x + 1);
            const quint32 rb = (p & 0xFF00FF) + (q & 0xFF00FF) + 0x010001;
            const quint32 g = (p & 0xFF00) + (q & 0xFF00) + 0x0100;
            out[x] = 0xFF000000 | ((rb >> 1) & 0xFF00FF) | ((g >> 1) & 0xFF00);
        }
    }
    if (width & 1) {
        const QRgb p = Pixel(a, width - 1), r = b ? Pixel(b, width - 1) : p;
        const quint32 rb = (p & 0xFF00FF) + (r & 0xFF00FF) + 0x010001;
        const quint32 g = (p & 0xFF00) + (r & 0xFF00) + 0x0100;
        out[pairs] = 0xFF000000 | ((rb >> 1) & 0xFF00FF) | ((g >> 1) & 0xFF00);
    }
}

// Pixels of a row of colours, and of a row of 24-bit B,G,R pixels.
QRgb Colour(const QRgb* row, int x) { return row[x]; }
QRgb Bgr(const std::uint8_t* row, int x)
{
    const std::uint8_t* p = row + 3 * x;
    return 0xFF000000 | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
}

// Runs rows(first, end) over [0, count) in bands of rows, on the scan threads when the work
// (about pixels reads) is large enough to pay for them.
template <class F> void ForBands(int count, std::int64_t pixels, F rows)
{
    if (pixels < (std::int64_t(1) << 18)) {
        rows(0, count);
        return;
    }
    constexpr int kBand = 32;
    ParallelFor(std::size_t((count + kBand - 1) / kBand),
                [&](std::size_t i) { rows(int(i) * kBand, std::min(count, int(i + 1) * kBand)); });
}

QImage NewHalf(int width, int height)
{
    QImage half((width + 1) / 2, (height + 1) / 2, QImage::Format_RGB32);
    if (half.isNull())
        throw std::bad_alloc();
    return half;
}


// The source pixels one pixel of a reduced picture covers along one axis, with the share of
// each: output pixel o covers [o * ratio, (o + 1) * ratio) of a source size pixels long.
struct TTaps {
    static constexpr int kMax = 5;
    int First = 0, Count = 0;
    float Weight[kMax] = {};
};

TTaps TapsFor(int o, double ratio, int size)
{
    const double a = std::min<double>(o * ratio, size), b = std::min<double>((o + 1) * ratio, size);
    TTaps t;
    t.First = std::min(int(a), size - 1);
    const double span = b - a;
    if (span <= 0) {
        t.Count = 1;
        t.Weight[0] = 1;
        return t;
    }
    for (int i = t.First; i < size && i < b && t.Count < TTaps::kMax; ++i)
        t.Weight[t.Count++] = float((std::min<double>(b, i + 1) - std::max<double>(a, i)) / span);
    return t;
}

// The copy a zoom reduces: the smallest that is still at least as large as the picture at
// the zoom, so that each pixel shown averages at most about two by two pixels of it.
int LevelFor(TZoom zoom)
{
    int level = 0;
    while (std::int64_t(zoom.Num) << (level + 1) <= zoom.Den)
        ++level;
    return level;
}

quint64 TileKey(QPoint tile) { return (quint64(quint32(tile.y())) << 32) | quint32(tile.x()); }

} // namespace

QImage AreaAverage(const QImage& source, QPoint origin, QSize whole, double ratioX, double ratioY, const QRect& part)
{
    QImage out(part.size(), QImage::Format_RGB32);
    if (out.isNull())
        throw std::bad_alloc();
    std::vector<TTaps> columns(std::size_t(part.width()));
    for (int x = 0; x < part.width(); ++x) {
        columns[std::size_t(x)] = TapsFor(part.left() + x, ratioX, whole.width());
        columns[std::size_t(x)].First -= origin.x();
    }
    // The source columns the part reads, relative to source.
    const int c0 = columns.front().First, c1 = columns.back().First + columns.back().Count;
    ForBands(part.height(), std::int64_t(c1 - c0) * part.height() * 3, [&](int first, int end) {
        std::vector<float> sums(std::size_t(c1 - c0) * 3);
        for (int y = first; y < end; ++y) {
            // Down the columns first, then across.
            const TTaps rows = TapsFor(part.top() + y, ratioY, whole.height());
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (int j = 0; j < rows.Count; ++j) {
                const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(rows.First + j - origin.y()));
                const float w = rows.Weight[j];
                float* acc = sums.data();
                for (int c = c0; c < c1; ++c, acc += 3) {
                    acc[0] += w * float(qRed(in[c]));
                    acc[1] += w * float(qGreen(in[c]));
                    acc[2] += w * float(qBlue(in[c]));
                }
            }
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                const TTaps& t = columns[std::size_t(x)];
                const float* acc = sums.data() + std::size_t(t.First - c0) * 3;
                float r = 0, g = 0, b = 0;
                for (int i = 0; i < t.Count; ++i, acc += 3) {
                    r += t.Weight[i] * acc[0];
                    g += t.Weight[i] * acc[1];
                    b += t.Weight[i] * acc[2];
                }
                line[x] = qRgb(int(r + 0.5f), int(g + 0.5f), int(b + 0.5f));
            }
        }
    });
    return out;
}

QImage HalvedCopy(const QImage& image)
{
    QImage half = NewHalf(image.width(), image.height());
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    ForBands(half.height(), std::int64_t(w) * h, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(source.constScanLine(2 * y));
            const auto* b = 2 * y + 1 < h ? reinterpret_cast<const QRgb*>(source.constScanLine(2 * y + 1)) : nullptr;
            HalveRowPair(a, b, w, reinterpret_cast<QRgb*>(half.scanLine(y)), Colour);
        }
    });
    return half;
}

QImage HalvedCopy(const TBitmap& picture)
{
    QImage half = NewHalf(picture.Width(), picture.Height());
    const int w = picture.Width(), h = picture.Height();
    if (picture.PixelFormat() == TPixelFormat::pf24bit) {
        // Straight from the rows.
        ForBands(half.height(), std::int64_t(w) * h, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const std::uint8_t* b = 2 * y + 1 < h ? picture.ScanLine(2 * y + 1) : nullptr;
                HalveRowPair(picture.ScanLine(2 * y), b, w, reinterpret_cast<QRgb*>(half.scanLine(y)), Bgr);
            }
        });
        return half;
    }
    // The picture is read a few rows at a time as colours, whatever its pixel format.
    constexpr int kChunk = 16;
    ForBands(half.height(), std::int64_t(w) * h, [&](int first, int end) {
        for (int y0 = first; y0 < end; y0 += kChunk) {
            const int rows = std::min(kChunk, end - y0);
            const QImage chunk = picture.ToQImage(QRect(0, 2 * y0, w, 2 * rows));
            for (int y = 0; y < rows; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(chunk.constScanLine(2 * y));
                const auto* b = 2 * y + 1 < chunk.height() ? reinterpret_cast<const QRgb*>(chunk.constScanLine(2 * y + 1)) : nullptr;
                HalveRowPair(a, b, w, reinterpret_cast<QRgb*>(half.scanLine(y0 + y)), Colour);
            }
        }
    });
    return half;
}

void TZoomedPicture::Discard()
{
    Halved.clear();
    Tiles.clear();
}

void TZoomedPicture::MakeLevels(const TBitmap& picture, int level)
{
    while (int(Halved.size()) < level)
        Halved.push_back(Halved.empty() ? HalvedCopy(picture) : HalvedCopy(Halved.back()));
}

QImage TZoomedPicture::Reduced(const TBitmap& picture, TZoom zoom, const QRect& part)
{
    const int w = picture.Width(), h = picture.Height();
    const int level = LevelFor(zoom);
    MakeLevels(picture, level);
    const QSize whole((w + (1 << level) - 1) >> level, (h + (1 << level) - 1) >> level);
    const double rx = double(w) / (ZoomedSize(w, zoom) << level), ry = double(h) / (ZoomedSize(h, zoom) << level);
    if (level > 0)
        return AreaAverage(Halved[std::size_t(level - 1)], {0, 0}, whole, rx, ry, part);
    // From the picture itself: only the pixels the part covers, as colours.
    const QRect from = QRect(QPoint(int(part.left() * rx), int(part.top() * ry)),
                             QPoint(int(std::ceil((part.right() + 1) * rx)), int(std::ceil((part.bottom() + 1) * ry))))
                           .intersected(QRect(0, 0, w, h));
    return AreaAverage(picture.ToQImage(from), from.topLeft(), whole, rx, ry, part);
}

void TZoomedPicture::Prepare(const TBitmap& picture, TZoom zoom, const QRect& part)
{
    Discard();
    Source = &picture;
    SourceWidth = picture.Width();
    SourceHeight = picture.Height();
    if (zoom < zmActualSize && !picture.Empty()) {
        TilesZoom = zoom;
        MakeTiles(picture, zoom, part);
    }
}

void TZoomedPicture::MakeTiles(const TBitmap& picture, TZoom zoom, const QRect& part)
{
    const QRect whole(0, 0, ZoomedSize(picture.Width(), zoom), ZoomedSize(picture.Height(), zoom));
    const QRect shown = part.intersected(whole);
    if (shown.isEmpty())
        return;
    std::vector<QPoint> missing;
    for (int ty = shown.top() / kTile; ty <= shown.bottom() / kTile; ++ty)
        for (int tx = shown.left() / kTile; tx <= shown.right() / kTile; ++tx)
            if (!Tiles.count(TileKey(QPoint(tx, ty))))
                missing.emplace_back(tx, ty);
    if (missing.empty())
        return;
    // The copies first, then the tiles side by side.
    MakeLevels(picture, LevelFor(zoom));
    std::vector<QImage> images(missing.size());
    ParallelFor(missing.size(), [&](std::size_t i) {
        images[i] = Reduced(picture, zoom, QRect(missing[i] * kTile, QSize(kTile, kTile)).intersected(whole));
    });
    for (std::size_t i = 0; i < missing.size(); ++i)
        Tiles[TileKey(missing[i])].Image = std::move(images[i]);
}

void TZoomedPicture::Paint(QPainter& painter, const TBitmap& picture, TZoom zoom, int left, int top)
{
    const int w = picture.Width(), h = picture.Height();
    if (w <= 0 || h <= 0)
        return;
    // Another picture, or one of another size, is never shown from the copies of the last.
    if (&picture != Source || w != SourceWidth || h != SourceHeight) {
        Discard();
        Source = &picture;
        SourceWidth = w;
        SourceHeight = h;
    }
    const int zw = ZoomedSize(w, zoom), zh = ZoomedSize(h, zoom);
    const QRect device = PaintableArea(painter);
    const QRect shown = device.intersected(QRect(left, top, zw, zh));
    if (shown.isEmpty())
        return;
    const QRect part = shown.translated(-left, -top); // in the zoomed picture

    if (zoom < zmActualSize) {
        PaintTiles(painter, picture, zoom, QPoint(left, top), part);
        return;
    }

    // Magnified: each pixel a square (of one or two sizes at a fractional zoom), unsmoothed.
    const double fx = double(zw) / w, fy = double(zh) / h;
    const int x0 = int(std::floor(part.left() / fx)), y0 = int(std::floor(part.top() / fy));
    const int x1 = std::min(w, int(std::ceil((part.right() + 1) / fx)));
    const int y1 = std::min(h, int(std::ceil((part.bottom() + 1) / fy)));
    const QRect from(x0, y0, x1 - x0, y1 - y0);
    painter.save();
    painter.setClipRect(shown, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(left + x0 * fx, top + y0 * fy, from.width() * fx, from.height() * fy), picture.ToQImage(from));
    painter.restore();
}

void TZoomedPicture::PaintTiles(QPainter& painter, const TBitmap& picture, TZoom zoom, QPoint at, const QRect& part)
{
    if (!(TilesZoom == zoom))
        Tiles.clear();
    TilesZoom = zoom;
    MakeTiles(picture, zoom, part);
    ++Frame;
    for (int ty = part.top() / kTile; ty <= part.bottom() / kTile; ++ty)
        for (int tx = part.left() / kTile; tx <= part.right() / kTile; ++tx) {
            TTile& tile = Tiles[TileKey(QPoint(tx, ty))];
            tile.Used = Frame;
            painter.drawImage(at + QPoint(tx, ty) * kTile, tile.Image);
        }
    // Keep the tiles most recently shown, within the limit.
    while (Tiles.size() > kTilesKept) {
        auto oldest = std::min_element(Tiles.begin(), Tiles.end(),
                                       [](const auto& a, const auto& b) { return a.second.Used < b.second.Used; });
        if (oldest->second.Used == Frame)
            break;
        Tiles.erase(oldest);
    }
}
