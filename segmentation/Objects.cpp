// Objects are found from the runs of each row: pixels side by side of one colour. Bands of
// rows are labelled apart, in parallel: a run that touches runs of its colour in the row above
// takes the label of the first of them and joins the labels of the others, in a union-find
// over the band's labels; a run that touches none takes a new label. The labels of all bands
// are then joined across the rows where bands meet, each label pointing at the first label of
// its piece in raster order; those first labels, numbered in that order, are the objects. A
// second pass over each band meets the same runs in the same order, so hands out the same
// labels, writes every pixel's id once and measures the objects run by run.
#include "Objects.h"

#include "Graphics.h"
#include "Parallel.h"
#include "Planes.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Pixels [X0, X1] of a row, of one colour, with the label or id they take.
struct TRun {
    std::int32_t X0, X1;
    TColor Colour;
    std::uint32_t Label;
};

constexpr std::uint32_t kNoLabel = 0xFFFFFFFFu;

std::uint32_t Word(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The runs of a row, left to right, whatever the image's pixel format.
class TRunReader {
public:
    explicit TRunReader(const TBitmap& image) : Image(image), W(image.Width())
    {
        if (image.PixelFormat() != TPixelFormat::pf24bit)
            Colours.resize(std::size_t(W));
    }

    // Writes row y's runs to runs (room for a run a pixel) and gives how many there are.
    std::size_t Read(int y, TRun* runs)
    {
        return Colours.empty() ? ReadBgr(Image.ScanLine(y), runs) : ReadOther(y, runs);
    }

private:
    std::size_t ReadBgr(const std::uint8_t* p, TRun* runs) const
    {
        std::size_t n = 0;
        int start = 0;
        const auto end = [&](int last) {
            const std::uint8_t* q = p + 3 * std::ptrdiff_t(start);
            runs[n++] = {start, last, RGB(q[2], q[1], q[0]), kNoLabel};
            start = last + 1;
        };
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time while the bytes of the pixel after them are in the row:
        // their 48 bytes against the 48 three places on, a pixel ending a run where one of
        // its three differs.
        for (; x + 17 <= W; x += 16) {
            const std::uint8_t* q = p + 3 * std::ptrdiff_t(x);
            std::uint64_t same = 0;
            for (int k = 0; k < 3; ++k) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k + 3));
                same |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * k);
            }
            std::uint64_t ends = ~same & 0xFFFFFFFFFFFFull;
            ends = (ends | ends >> 1 | ends >> 2) & 0x249249249249ull;
            for (; ends; ends &= ends - 1)
                end(x + __builtin_ctzll(ends) / 3);
        }
#endif
        // A pixel against the next as the low three bytes of a word and the high three of
        // the word a byte before the next's end, so that no read leaves the row.
        for (; x + 1 < W; ++x)
            if (((Word(p + 3 * std::ptrdiff_t(x)) ^ Word(p + 3 * std::ptrdiff_t(x) + 2) >> 8) & 0xFFFFFFu) != 0)
                end(x);
        end(W - 1);
        return n;
    }

    std::size_t ReadOther(int y, TRun* runs)
    {
        for (int x = 0; x < W; ++x)
            Colours[std::size_t(x)] = Image.GetPixel(x, y);
        std::size_t n = 0;
        for (int x = 0; x < W;) {
            const TColor c = Colours[std::size_t(x)];
            int x1 = x;
            while (x1 + 1 < W && Colours[std::size_t(x1 + 1)] == c)
                ++x1;
            runs[n++] = {x, x1, c, kNoLabel};
            x = x1 + 1;
        }
        return n;
    }

    const TBitmap& Image;
    const int W;
    std::vector<TColor> Colours;
};

// For each run of row, left to right: Touch(run, other) for every run of above (the row
// before) of its colour that it touches, left to right, while Touch returns true; then
// Done(run).
template <class TTouch, class TDone>
void ForEachTouch(TRun* row, std::size_t n, const TRun* above, std::size_t m, int reach, TTouch&& Touch,
                  TDone&& Done)
{
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        TRun& r = row[i];
        if (m) {
            const std::int32_t lo = r.X0 - reach, hi = r.X1 + reach;
            while (above[j].X1 < lo)
                ++j;
            for (std::size_t k = j; k < m && above[k].X0 <= hi; ++k)
                if (above[k].Colour == r.Colour && !Touch(r, above[k]))
                    break;
        }
        Done(r);
    }
}

// The labels of a band, the runs of its first and last rows, for the joins with the bands
// beside it, and the measures of the pieces that begin in an earlier band, made as the ids are
// written.
struct TBand {
    std::vector<std::uint32_t> Parent; // the first label of the label's piece in the band
    std::vector<TRun> First, Last;
    std::vector<std::uint32_t> Slot; // a root's place among Joined, if its piece began above
    std::vector<std::uint32_t> JoinedIds;
    std::vector<TObjectInfo> Joined;
};

std::uint32_t FindLocal(std::vector<std::uint32_t>& parent, std::uint32_t a)
{
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

void Accumulate(TObjectInfo& o, const TRun& r, int y)
{
    const std::uint64_t n = std::uint64_t(r.X1 - r.X0 + 1);
    if (o.Pixels == 0) {
        o.Colour = r.Colour;
        o.Left = r.X0;
        o.Right = r.X1;
        o.Top = y;
    } else {
        o.Left = std::min(o.Left, r.X0);
        o.Right = std::max(o.Right, r.X1);
    }
    o.Bottom = y;
    o.Pixels += n;
    o.SumX += n * std::uint64_t(r.X0 + r.X1) / 2;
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

// Rows of runs, the row before and the row read, swapped as the rows go down; each with room
// for a run a pixel, not written until read into.
struct TRunRows {
    explicit TRunRows(int w) : Above(new TRun[std::size_t(w)]), Row(new TRun[std::size_t(w)]) {}
    void Next()
    {
        std::swap(Above, Row);
        AboveCount = RowCount;
    }
    std::unique_ptr<TRun[]> Above, Row;
    std::size_t AboveCount = 0, RowCount = 0;
};

// Labels rows [y0, y1) as if they were the whole image. Each row of the id plane starts with
// what its runs took, for WriteBand: the index of the run above whose label a run took, or
// kNoLabel for a new label.
void LabelBand(const TBitmap& image, int y0, int y1, int reach, TBand& band, std::uint32_t* plane)
{
    TRunReader reader(image);
    TRunRows rows(image.Width());
    auto& parent = band.Parent;
    for (int y = y0; y < y1; ++y) {
        rows.RowCount = reader.Read(y, rows.Row.get());
        std::uint32_t* took = plane + std::ptrdiff_t(y) * image.Width();
        std::uint32_t from = kNoLabel;
        ForEachTouch(
            rows.Row.get(), rows.RowCount, rows.Above.get(), y > y0 ? rows.AboveCount : 0, reach,
            [&](TRun& r, const TRun& u) {
                if (r.Label == kNoLabel) {
                    r.Label = u.Label;
                    from = std::uint32_t(&u - rows.Above.get());
                } else if (r.Label != u.Label) {
                    const std::uint32_t a = FindLocal(parent, r.Label), b = FindLocal(parent, u.Label);
                    if (a < b)
                        parent[b] = a;
                    else if (b < a)
                        parent[a] = b;
                }
                return true;
            },
            [&](TRun& r) {
                if (r.Label == kNoLabel) {
                    r.Label = std::uint32_t(parent.size());
                    parent.push_back(r.Label);
                }
                *took++ = from;
                from = kNoLabel;
            });
        if (y == y0)
            band.First.assign(rows.Row.get(), rows.Row.get() + rows.RowCount);
        rows.Next();
    }
    band.Last.assign(rows.Above.get(), rows.Above.get() + rows.AboveCount);
    // Every label straight under its piece's first label in the band.
    for (std::uint32_t l = 0; l < parent.size(); ++l)
        parent[l] = parent[parent[l]];
}

// A row of ids made in the cache, with room for eight more, then copied to the plane past the
// cache: the plane is written once and not read.
class TIdRow {
public:
    explicit TIdRow(int w) : W(w), Ids(new std::uint32_t[std::size_t(w) + 8]) {}

    // Sets pixels [x0, x1] to id, and maybe a few after them, which the runs after it in the
    // row write over.
    void Fill(int x0, int x1, std::uint32_t id)
    {
        std::uint32_t* const p = Ids.get();
        int x = x0;
#if defined(__SSE2__)
        const __m128i four = _mm_set1_epi32(int(id));
        for (; x <= x1; x += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x + 4), four);
        }
#endif
        for (; x <= x1; ++x)
            p[x] = id;
    }

    void CopyTo(std::uint32_t* line) const
    {
        const std::uint32_t* p = Ids.get();
        int x = 0;
#if defined(__SSE2__)
        for (; x < W && reinterpret_cast<std::uintptr_t>(line + x) % 16 != 0; ++x)
            line[x] = p[x];
        for (; x + 4 <= W; x += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(line + x),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)));
#endif
        for (; x < W; ++x)
            line[x] = p[x];
    }

    // Makes the copies seen by every thread.
    static void Finish()
    {
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }

private:
    const int W;
    std::unique_ptr<std::uint32_t[]> Ids;
};

// Writes the ids of rows [y0, y1) over what LabelBand left at the start of each row, meeting
// the runs in the order it did: a run that took a new label there takes the next label here,
// and any other the label of the run above it took it from. Each run is measured into the
// table if its piece begins in the band, its id at least firstId, or else into the band's
// own measures of the pieces begun above.
void WriteBand(const TBitmap& image, int y0, int y1, const std::uint32_t* idOf, std::uint32_t firstId, TBand& band,
               TObjectTable& table, std::uint32_t* plane)
{
    const int w = image.Width();
    TRunReader reader(image);
    std::unique_ptr<TRun[]> runs(new TRun[std::size_t(w)]);
    std::unique_ptr<std::uint32_t[]> took(new std::uint32_t[std::size_t(w)]);
    std::unique_ptr<std::uint32_t[]> above(new std::uint32_t[std::size_t(w)]), row(new std::uint32_t[std::size_t(w)]);
    TIdRow line(w);
    std::uint32_t next = 0;
    for (int y = y0; y < y1; ++y) {
        const std::size_t n = reader.Read(y, runs.get());
        std::uint32_t* const out = plane + std::ptrdiff_t(y) * w;
        std::copy(out, out + n, took.get());
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t label = took[i] == kNoLabel ? next++ : above[took[i]];
            const std::uint32_t id = idOf[label];
            row[i] = label;
            line.Fill(runs[i].X0, runs[i].X1, id);
            Accumulate(id >= firstId ? table[id - 1] : band.Joined[band.Slot[band.Parent[label]]], runs[i], y);
        }
        line.CopyTo(out);
        std::swap(above, row);
    }
    TIdRow::Finish();
}

// A union-find over the labels of all bands that threads join in at once: a root only ever
// goes under a smaller root, by an exchange that fails if it is no longer a root, and every
// other pointer only moves further up its own tree. A piece's root is its first label.
class TSharedLabels {
public:
    explicit TSharedLabels(std::uint32_t* parent) : P(parent) {}

    std::uint32_t Find(std::uint32_t a) const
    {
        for (;;) {
            const std::uint32_t p = Load(a);
            if (p == a)
                return a;
            const std::uint32_t g = Load(p);
            if (g != p)
                std::atomic_ref<std::uint32_t>(P[a]).store(g, std::memory_order_relaxed);
            a = g;
        }
    }

    void Join(std::uint32_t a, std::uint32_t b) const
    {
        for (;;) {
            a = Find(a);
            b = Find(b);
            if (a == b)
                return;
            if (a < b)
                std::swap(a, b);
            std::uint32_t expected = a;
            if (std::atomic_ref<std::uint32_t>(P[a]).compare_exchange_weak(expected, b, std::memory_order_relaxed))
                return;
        }
    }

private:
    std::uint32_t Load(std::uint32_t a) const
    {
        return std::atomic_ref<std::uint32_t>(P[a]).load(std::memory_order_relaxed);
    }
    std::uint32_t* const P;
};

// Rows in a band: about 64 bands, within bounds on their pixels, so that the pool has parts to
// share out while the rows where bands meet stay few; the cut depends on the size alone, so
// that the work is the same on any number of threads.
int BandRows(int width, int height)
{
    constexpr std::int64_t kFewestPixels = std::int64_t(1) << 16, kMostPixels = std::int64_t(1) << 20;
    const std::int64_t pixels = std::int64_t(std::max(width, 1)) * std::max(height, 1);
    const std::int64_t bandPixels = std::clamp(pixels / 64, kFewestPixels, kMostPixels);
    const std::int64_t rows = std::max<std::int64_t>(1, bandPixels / std::max(width, 1));
    return int(std::min<std::int64_t>(rows, std::max(height, 1)));
}

// Brings in the pages of the block of the given bytes that begin in bytes [from, to) of it,
// whole huge pages at a time, so that no two threads bring in the same one; what other threads
// write meanwhile stays.
void BringInPages(void* block, std::size_t bytes, std::size_t from, std::size_t to)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(block), stop = start + bytes;
    std::uintptr_t page = from == 0 ? start : (start + from + kHuge - 1) / kHuge * kHuge;
    for (; page < std::min(stop, start + to); page = (page / kHuge + 1) * kHuge)
        BringInForWriting(reinterpret_cast<void*>(page), std::min(stop, (page / kHuge + 1) * kHuge) - page);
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
    const int reach = Connectivity == TConnectivity::cn8 ? 1 : 0;

    const int bandRows = RowsPerBand > 0 ? std::min(RowsPerBand, h) : BandRows(w, h);
    const std::size_t bands = std::size_t((h + bandRows - 1) / bandRows);
    const auto first = [&](std::size_t b) { return int(b) * bandRows; };
    const auto end = [&](std::size_t b) { return std::min(h, int(b + 1) * bandRows); };
    const std::size_t idBytes = pixels * sizeof(std::uint32_t);
    const auto bandBytes = [&](std::size_t b) {
        return b < bands ? std::size_t(first(b)) * std::size_t(w) * sizeof(std::uint32_t) : idBytes;
    };

    // Each band on its own, while the pages of the id plane come in.
    std::vector<TBand> band(bands);
    ParallelFor(bands, [&](std::size_t b) {
        BringInPages(result.Ids.data(), idBytes, bandBytes(b), bandBytes(b + 1));
        LabelBand(Image, first(b), end(b), reach, band[b], result.Ids.data());
    });

    // The labels of all bands in one union-find, joined where bands meet.
    std::vector<std::uint32_t> base(bands + 1, 0);
    for (std::size_t b = 0; b < bands; ++b)
        base[b + 1] = base[b] + std::uint32_t(band[b].Parent.size());
    // Every label's parent, then its id: in one plane, whose memory the next call reuses.
    TPlane<std::uint32_t> labelPlane(2 * std::size_t(base[bands]));
    std::uint32_t* const parent = labelPlane.data();
    std::uint32_t* const idOf = parent + base[bands];
    ParallelFor(bands, [&](std::size_t b) {
        std::transform(band[b].Parent.begin(), band[b].Parent.end(), parent + base[b],
                       [&](std::uint32_t l) { return base[b] + l; });
    });
    const TSharedLabels labels(parent);
    ParallelFor(bands - 1, [&](std::size_t s) {
        TBand &upper = band[s], &lower = band[s + 1];
        ForEachTouch(
            lower.First.data(), lower.First.size(), upper.Last.data(), upper.Last.size(), reach,
            [&](TRun& r, const TRun& u) {
                labels.Join(base[s + 1] + r.Label, base[s] + u.Label);
                return true;
            },
            [](TRun&) {});
    });

    // The roots numbered in label order are the objects; every label takes its root's id.
    std::vector<std::uint32_t> firstId(bands + 1, 1);
    ParallelFor(bands, [&](std::size_t b) {
        band[b].First = {};
        band[b].Last = {};
        firstId[b + 1] = std::uint32_t(std::count_if(parent + base[b], parent + base[b + 1],
                                                     [&, g = base[b]](std::uint32_t p) mutable { return p == g++; }));
    });
    std::partial_sum(firstId.begin(), firstId.end(), firstId.begin());
    const std::size_t objects = firstId[bands] - 1;
    // The table is made unwritten: each band clears the rows of its own objects as it begins
    // to measure them, so that they are in its cache.
    result.Table.resize(objects);
    ParallelFor(bands, [&](std::size_t b) {
        std::uint32_t id = firstId[b];
        for (std::uint32_t g = base[b]; g < base[b + 1]; ++g)
            if (parent[g] == g)
                idOf[g] = id++;
    });
    // A label under one of its own band has its id by then; one under another band's is
    // followed up to the root, reading only. The band's roots under another band's are the
    // pieces it measures apart.
    ParallelFor(bands, [&](std::size_t b) {
        TBand& own = band[b];
        own.Slot.resize(own.Parent.size());
        for (std::uint32_t g = base[b]; g < base[b + 1]; ++g) {
            std::uint32_t p = parent[g];
            if (p != g) {
                if (p < base[b])
                    while (parent[p] != p)
                        p = parent[p];
                idOf[g] = idOf[p];
            }
            const std::uint32_t l = g - base[b];
            if (own.Parent[l] == l && idOf[g] < firstId[b]) {
                own.Slot[l] = std::uint32_t(own.JoinedIds.size());
                own.JoinedIds.push_back(idOf[g]);
            }
        }
        own.Joined.resize(own.JoinedIds.size());
    });

    ParallelFor(bands, [&](std::size_t b) {
        std::memset(static_cast<void*>(result.Table.data() + (firstId[b] - 1)), 0,
                    (firstId[b + 1] - firstId[b]) * sizeof(TObjectInfo));
        WriteBand(Image, first(b), end(b), idOf + base[b], firstId[b], band[b], result.Table, result.Ids.data());
    });
    // The parts of pieces begun in an earlier band, each band's objects on one thread: every
    // part comes from a later band, and meets its object's row there.
    ParallelFor(bands, [&](std::size_t b) {
        for (std::size_t c = b + 1; c < bands; ++c) {
            const TBand& later = band[c];
            for (std::size_t k = 0; k < later.JoinedIds.size(); ++k)
                if (const std::uint32_t id = later.JoinedIds[k]; id >= firstId[b] && id < firstId[b + 1])
                    Merge(result.Table[id - 1], later.Joined[k]);
        }
    });
    return result;
}

namespace {

// The longest row of the CSV: every number at its widest.
constexpr std::size_t kMaxCsvRow = 20 + 8 + 20 + 4 * 12 + 2 * 24 + 4;
// Rows formatted together on one thread.
constexpr std::size_t kCsvBlockRows = 16384;

template <class T> char* Decimal(char* out, T value) { return std::to_chars(out, out + 24, value).ptr; }

// Two decimals of Sum / Pixels, rounded from the exact sum, with "." whatever the locale.
char* WriteTwoDecimals(char* out, std::uint64_t Sum, std::uint64_t Pixels)
{
    const std::uint64_t hundredths = Pixels ? (Sum * 200 + Pixels) / (2 * Pixels) : 0;
    out = Decimal(out, hundredths / 100);
    const auto cents = unsigned(hundredths % 100);
    *out++ = '.';
    *out++ = char('0' + cents / 10);
    *out++ = char('0' + cents % 10);
    return out;
}

char* WriteHexByte(char* out, unsigned v)
{
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = kHex[v >> 4];
    *out++ = kHex[v & 15];
    return out;
}

// One row of the CSV, at most kMaxCsvRow bytes.
char* WriteCsvRow(char* out, std::size_t id, const TObjectInfo& o)
{
    out = Decimal(out, id);
    *out++ = ',';
    *out++ = '#';
    out = WriteHexByte(out, GetRValue(o.Colour));
    out = WriteHexByte(out, GetGValue(o.Colour));
    out = WriteHexByte(out, GetBValue(o.Colour));
    *out++ = ',';
    out = Decimal(out, o.Pixels);
    for (const std::int32_t v : {o.Left, o.Top, o.Width(), o.Height()}) {
        *out++ = ',';
        out = Decimal(out, v);
    }
    *out++ = ',';
    out = WriteTwoDecimals(out, o.SumX, o.Pixels);
    *out++ = ',';
    out = WriteTwoDecimals(out, o.SumY, o.Pixels);
    *out++ = '\n';
    return out;
}

} // namespace

QByteArray CentroidText(std::uint64_t Sum, std::uint64_t Pixels)
{
    char text[32];
    return QByteArray(text, int(WriteTwoDecimals(text, Sum, Pixels) - text));
}

QByteArray ObjectsCsv(std::span<const TObjectInfo> Table, std::uint64_t MinPixels)
{
    static constexpr char kHeader[] = "id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n";
    // Blocks of rows formatted apart, each into memory of its own that only its written part
    // occupies, then copied into place.
    const std::size_t blocks = (Table.size() + kCsvBlockRows - 1) / kCsvBlockRows;
    std::vector<std::unique_ptr<char[]>> text(blocks);
    std::vector<std::size_t> offset(blocks + 1, sizeof kHeader - 1);
    ParallelFor(blocks, [&](std::size_t b) {
        const std::size_t from = b * kCsvBlockRows, to = std::min(Table.size(), from + kCsvBlockRows);
        text[b].reset(new char[(to - from) * kMaxCsvRow]);
        char* out = text[b].get();
        for (std::size_t i = from; i < to; ++i)
            if (Table[i].Pixels >= MinPixels)
                out = WriteCsvRow(out, i + 1, Table[i]);
        offset[b + 1] = std::size_t(out - text[b].get());
    });
    std::partial_sum(offset.begin(), offset.end(), offset.begin());
    QByteArray csv{qsizetype(offset[blocks]), Qt::Uninitialized};
    char* const into = csv.data();
    std::memcpy(into, kHeader, sizeof kHeader - 1);
    ParallelFor(blocks, [&](std::size_t b) {
        std::memcpy(into + offset[b], text[b].get(), offset[b + 1] - offset[b]);
        text[b].reset();
    });
    return csv;
}
