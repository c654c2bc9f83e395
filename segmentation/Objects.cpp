// Objects are found with a union-find over the pixels held in the id plane itself: every
// pixel points at a pixel before it in the same piece, and the root of a piece is its first
// pixel. Bands of rows are labelled on their own, in parallel, then joined across the rows
// where they meet; the roots are numbered band by band, and then every pixel takes its root's
// id while the objects are measured, in one more pass.
#include "Objects.h"

#include "Graphics.h"
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <unordered_map>

namespace {

// A root's id while the ids are handed out, told apart from the pixel indices (below 2^30).
constexpr std::uint32_t kIdMark = 0x80000000u;

std::uint32_t Load(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_relaxed); }
void Store(std::uint32_t& word, std::uint32_t value)
{
    std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_relaxed);
}

// The colours of a row, whatever the image's pixel format.
void ReadRow(const TBitmap& image, int y, std::vector<TColor>& row)
{
    const int w = image.Width();
    if (image.PixelFormat() == TPixelFormat::pf24bit) {
        const std::uint8_t* p = image.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3)
            row[std::size_t(x)] = RGB(p[2], p[1], p[0]);
    } else {
        for (int x = 0; x < w; ++x)
            row[std::size_t(x)] = image.GetPixel(x, y);
    }
}

class TLabelling {
public:
    TLabelling(const TBitmap& image, TConnectivity connectivity, TPlane<std::uint32_t>& ids, int bandRows)
        : Image(image), W(image.Width()), Eight(connectivity == TConnectivity::cn8), L(ids.data()),
          BandPixels(std::uint32_t(bandRows) * std::uint32_t(W))
    {
    }

    // Labels rows [y0, y1) as if they were the whole image, and notes in raster order every
    // pixel that began a piece of its own (some of them join an earlier piece later).
    void LabelBand(int y0, int y1, std::vector<std::uint32_t>& heads)
    {
        std::vector<TColor> above(static_cast<std::size_t>(W)), row(static_cast<std::size_t>(W));
        for (int y = y0; y < y1; ++y) {
            ReadRow(Image, y, row);
            LabelRow(y, row, y > y0 ? &above : nullptr, heads);
            std::swap(above, row);
        }
    }

    // Joins the pieces of row y with those of the row above it.
    void JoinRowAbove(int y)
    {
        std::vector<TColor> above(static_cast<std::size_t>(W)), row(static_cast<std::size_t>(W));
        ReadRow(Image, y - 1, above);
        ReadRow(Image, y, row);
        ForEachRun(row, [&](int x0, int x1, TColor c) { JoinAbove(y, x0, x1, c, above); });
    }

private:
    template <class F> void ForEachRun(const std::vector<TColor>& row, F&& f) const
    {
        for (int x = 0; x < W;) {
            const TColor c = row[std::size_t(x)];
            int x1 = x;
            while (x1 + 1 < W && row[std::size_t(x1 + 1)] == c)
                ++x1;
            f(x, x1, c);
            x = x1 + 1;
        }
    }

    void LabelRow(int y, const std::vector<TColor>& row, const std::vector<TColor>* above,
                  std::vector<std::uint32_t>& heads)
    {
        std::uint32_t* const line = L + std::ptrdiff_t(y) * W;
        ForEachRun(row, [&](int x0, int x1, TColor c) {
            const std::uint32_t head = std::uint32_t(std::ptrdiff_t(y) * W + x0);
            std::fill(line + x0, line + x1 + 1, head);
            if (above)
                JoinAbove(y, x0, x1, c, *above);
            if (L[head] == head)
                heads.push_back(head);
        });
    }

    // Joins the run [x0, x1] of row y, of colour c, with the runs of that colour above it that
    // it touches; one join for each of them.
    void JoinAbove(int y, int x0, int x1, TColor c, const std::vector<TColor>& above)
    {
        const int lo = Eight ? std::max(0, x0 - 1) : x0, hi = Eight ? std::min(W - 1, x1 + 1) : x1;
        const std::uint32_t head = std::uint32_t(std::ptrdiff_t(y) * W + x0);
        const std::uint32_t up = std::uint32_t(std::ptrdiff_t(y - 1) * W);
        for (int u = lo; u <= hi; ++u)
            if (above[std::size_t(u)] == c && (u == lo || above[std::size_t(u - 1)] != c))
                Union(head, up + std::uint32_t(u));
    }

    // The root of p, halving the path on the way; a pointer is shortened only to a pixel of
    // its own band, so that only roots of a band ever point out of it.
    std::uint32_t Find(std::uint32_t p)
    {
        while (L[p] != p) {
            const std::uint32_t q = L[L[p]];
            if (p / BandPixels == q / BandPixels)
                L[p] = q;
            p = L[p];
        }
        return p;
    }

    // The later root goes under the earlier, so that a root stays its piece's first pixel.
    void Union(std::uint32_t a, std::uint32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a < b)
            L[b] = a;
        else if (b < a)
            L[a] = b;
    }

    const TBitmap& Image;
    const int W;
    const bool Eight;
    std::uint32_t* const L;
    const std::uint32_t BandPixels;
};

// Rows in a band: the cut depends on the size alone, so that the work is the same on any
// number of threads.
int BandRows(int width, int height)
{
    constexpr std::int64_t kBandPixels = std::int64_t(1) << 17;
    const std::int64_t rows = std::max<std::int64_t>(1, kBandPixels / std::max(width, 1));
    return int(std::min<std::int64_t>(rows, std::max(height, 1)));
}

void Accumulate(TObjectInfo& o, int x0, int x1, int y)
{
    const std::uint64_t n = std::uint64_t(x1 - x0 + 1);
    if (o.Pixels == 0) {
        o.Left = x0;
        o.Right = x1;
        o.Top = o.Bottom = y;
    } else {
        o.Left = std::min(o.Left, x0);
        o.Right = std::max(o.Right, x1);
        o.Top = std::min(o.Top, y);
        o.Bottom = std::max(o.Bottom, y);
    }
    o.Pixels += n;
    o.SumX += n * std::uint64_t(x0 + x1) / 2;
    o.SumY += n * std::uint64_t(y);
}

void Merge(TObjectInfo& into, const TObjectInfo& part)
{
    into.Left = std::min(into.Left, part.Left);
    into.Right = std::max(into.Right, part.Right);
    into.Top = std::min(into.Top, part.Top);
    into.Bottom = std::max(into.Bottom, part.Bottom);
    into.Pixels += part.Pixels;
    into.SumX += part.SumX;
    into.SumY += part.SumY;
}

} // namespace

TObjects FindObjects(const TBitmap& Image, TConnectivity Connectivity, int RowsPerBand)
{
    TObjects result;
    const int w = Image.Width(), h = Image.Height();
    result.Width = w;
    result.Height = h;
    if (w <= 0 || h <= 0)
        return result;
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    result.Ids.resize(pixels);
    std::uint32_t* const L = result.Ids.data();

    const int bandRows = RowsPerBand > 0 ? std::min(RowsPerBand, h) : BandRows(w, h);
    const std::size_t bands = std::size_t((h + bandRows - 1) / bandRows);
    const auto first = [&](std::size_t b) { return int(b) * bandRows; };
    const auto end = [&](std::size_t b) { return std::min(h, int(b + 1) * bandRows); };

    // Each band on its own, then the rows where bands meet. Every root a band had then is
    // among the pixels it noted; those still roots are the objects' first pixels.
    TLabelling labelling(Image, Connectivity, result.Ids, bandRows);
    std::vector<std::vector<std::uint32_t>> heads(bands);
    ParallelFor(bands, [&](std::size_t b) { labelling.LabelBand(first(b), end(b), heads[b]); });
    for (std::size_t b = 1; b < bands; ++b)
        labelling.JoinRowAbove(first(b));

    // The roots numbered band by band in raster order, each marked with its id.
    std::vector<std::uint32_t> base(bands + 1, 1);
    for (std::size_t b = 0; b < bands; ++b)
        base[b + 1] = base[b] + std::uint32_t(std::count_if(heads[b].begin(), heads[b].end(),
                                                            [&](std::uint32_t p) { return L[p] == p; }));
    result.Table.resize(base[bands] - 1);
    ParallelFor(bands, [&](std::size_t b) {
        std::uint32_t id = base[b];
        for (const std::uint32_t p : heads[b])
            if (L[p] == p) {
                result.Table[id - 1].Colour = Image.GetPixel(int(p % std::size_t(w)), int(p / std::size_t(w)));
                Store(L[p], kIdMark | id++);
            }
    });
    // The other noted pixels, the only ones whose pointers may leave their band, take their
    // ids too: a chain into another band is followed while that band's thread puts ids in
    // place of its links, which either way leads to the id.
    ParallelFor(bands, [&](std::size_t b) {
        for (const std::uint32_t p : heads[b]) {
            std::uint32_t v = Load(L[p]);
            if (v & kIdMark)
                continue;
            while (!((v = Load(L[v])) & kIdMark)) {
            }
            Store(L[p], v);
        }
        heads[b] = {};
    });

    // Every pixel takes its id, in raster order, so that the earlier pixel of its band that it
    // points at already holds one; and the band measures its runs: into the objects that begin
    // in it, and apart for those begun above it, added in afterwards.
    std::vector<std::unordered_map<std::uint32_t, TObjectInfo>> above(bands);
    ParallelFor(bands, [&](std::size_t b) {
        std::uint32_t lastAbove = 0;
        TObjectInfo* lastAboveInfo = nullptr;
        for (int y = first(b); y < end(b); ++y) {
            std::uint32_t* row = L + std::ptrdiff_t(y) * w;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = row[x];
                row[x] = v & kIdMark ? v & ~kIdMark : L[v];
            }
            for (int x = 0; x < w;) {
                const std::uint32_t id = row[x];
                int x1 = x;
                while (x1 + 1 < w && row[x1 + 1] == id)
                    ++x1;
                if (id >= base[b]) {
                    Accumulate(result.Table[id - 1], x, x1, y);
                } else {
                    if (id != lastAbove) {
                        lastAbove = id;
                        lastAboveInfo = &above[b][id];
                    }
                    Accumulate(*lastAboveInfo, x, x1, y);
                }
                x = x1 + 1;
            }
        }
    });
    for (const auto& parts : above)
        for (const auto& [id, part] : parts)
            Merge(result.Table[id - 1], part);
    return result;
}

namespace {

// Two decimals of Sum / Pixels, rounded from the exact sum, with "." whatever the locale.
int WriteTwoDecimals(std::uint64_t Sum, std::uint64_t Pixels, char (&Out)[32])
{
    const std::uint64_t hundredths = Pixels ? (Sum * 200 + Pixels) / (2 * Pixels) : 0;
    return std::snprintf(Out, sizeof Out, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                         static_cast<unsigned long long>(hundredths % 100));
}

} // namespace

QByteArray CentroidText(std::uint64_t Sum, std::uint64_t Pixels)
{
    char text[32];
    const int n = WriteTwoDecimals(Sum, Pixels, text);
    return QByteArray(text, n);
}

QByteArray ObjectsCsv(const std::vector<TObjectInfo>& Table, std::uint64_t MinPixels)
{
    QByteArray csv("id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n");
    char line[160];
    for (std::size_t i = 0; i < Table.size(); ++i) {
        const TObjectInfo& o = Table[i];
        if (o.Pixels < MinPixels)
            continue;
        char cx[32], cy[32];
        WriteTwoDecimals(o.SumX, o.Pixels, cx);
        WriteTwoDecimals(o.SumY, o.Pixels, cy);
        const int n = std::snprintf(line, sizeof line, "%zu,#%02x%02x%02x,%llu,%d,%d,%d,%d,%s,%s\n", i + 1,
                                    unsigned(GetRValue(o.Colour)), unsigned(GetGValue(o.Colour)),
                                    unsigned(GetBValue(o.Colour)), static_cast<unsigned long long>(o.Pixels), o.Left,
                                    o.Top, o.Width(), o.Height(), cx, cy);
        csv.append(line, n);
    }
    return csv;
}
