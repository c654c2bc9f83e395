/*
 * Turns a bitmap into one byte-sized palette index per pixel and a list of at most 256 colours.
 * ToIndexed tries the exact route first: FromPalette copies the indices of a paletted bitmap, and
 * TExactColours collects the distinct colours of a deeper one until a 257th turns up. Only then
 * does ReduceColours count the pixels in a coarse colour histogram, let TMedianCut divide it into
 * boxes, and map each pixel through a table from histogram cell to palette entry. Each route
 * starts from Blank, which sizes the index buffer that the route then fills.
 */
#include "ColourReduction.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Calls f(i, colour) for every pixel, i counting row by row from the top-left.
template <class F>
void ForEachPixel(const TBitmap& b, F&& f)
{
    const int w = b.Width();
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* row = b.ScanLine(y);
        const std::size_t base = std::size_t(y) * std::size_t(w);
        switch (b.PixelFormat()) {
        case TPixelFormat::pf24bit:
            // Rows hold blue, green, red, while TColor keeps red in its lowest byte: the bytes
            // 0x10, 0x20, 0x30 become 0x102030. The 32-bit case differs only in stepping over a
            // fourth byte.
            for (int x = 0; x < w; ++x, row += 3)
                f(base + std::size_t(x), TColor(row[2]) | (TColor(row[1]) << 8) | (TColor(row[0]) << 16));
            break;
        case TPixelFormat::pf32bit:
            for (int x = 0; x < w; ++x, row += 4)
                f(base + std::size_t(x), TColor(row[2]) | (TColor(row[1]) << 8) | (TColor(row[0]) << 16));
            break;
        default:
            for (int x = 0; x < w; ++x)
                f(base + std::size_t(x), b.GetPixel(x, y));
            break;
        }
    }
}

TIndexedImage Blank(const TBitmap& b)
{
    TIndexedImage out;
    out.Width = b.Width();
    out.Height = b.Height();
    out.Indices = TPixelBuffer(std::size_t(out.Width) * std::size_t(out.Height)); // every index is written
    return out;
}

TIndexedImage FromPalette(const TBitmap& b)
{
    TIndexedImage out = Blank(b);
    const int bits = BitsPerPixel(b.PixelFormat());
    const unsigned mask = (1u << bits) - 1;
    unsigned highest = 0;
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* row = b.ScanLine(y);
        std::uint8_t* out8 = out.Indices.data() + std::size_t(y) * std::size_t(out.Width);
        if (bits == 8) {
            std::memcpy(out8, row, std::size_t(out.Width));
        } else {
            // The leftmost pixel sits in the high bits of its byte.
            const int perByte = 8 / bits;
            for (int x = 0; x < out.Width; ++x) {
                // With 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0; with 1 bit, pixels 0 to 7
                // are shifted by 7 down to 0.
                const int shift = 8 - bits * (x % perByte + 1);
                out8[x] = std::uint8_t((row[x / perByte] >> shift) & mask);
            }
        }
        for (int x = 0; x < out.Width; ++x)
            highest = std::max<unsigned>(highest, out8[x]);
    }
    const std::vector<TColor>& pal = b.Palette();
    // Pixels may use indices past the palette's count, and each needs a colour in the result: with
    // a count of 2 and a highest index of 5, six entries are copied. The palette vector must
    // therefore hold at least highest + 1 entries.
    out.Colours.assign(pal.begin(), pal.begin() + std::ptrdiff_t(std::max(highest + 1, unsigned(b.PaletteCount()))));
    if (out.Colours.empty())
        out.Colours.push_back(clBlack);
    return out;
}

// Exactly the bitmap's colours, or false as soon as there are more than 256 of them.
class TExactColours {
public:
    // The index buffer of out must already have its full size and its colour list must be empty,
    // since Put numbers colours by the list's length.
    explicit TExactColours(TIndexedImage& out) : Out(out) { Keys.fill(kEmpty); }

    bool Run(const TBitmap& b)
    {
        const int w = b.Width();
        const TPixelFormat f = b.PixelFormat();
        const std::size_t step = f == TPixelFormat::pf32bit ? 4 : 3;
        for (int y = 0; y < b.Height(); ++y) {
            const std::uint8_t* row = b.ScanLine(y);
            std::uint8_t* out = Out.Indices.data() + std::size_t(y) * std::size_t(w);
            if (f != TPixelFormat::pf24bit && f != TPixelFormat::pf32bit) {
                for (int x = 0; x < w; ++x)
                    if (!Put(b.GetPixel(x, y), out[x]))
                        return false;
                continue;
            }
            // Most pixels repeat their left neighbour: those cost one comparison.
            for (int x = 0; x < w; ++x, row += step) {
                const TColor c = TColor(row[0]) << 16 | TColor(row[1]) << 8 | row[2];
                // Last starts as a value no pixel can have, so the first pixel always goes through
                // Put. The pair Last and LastIndex carries over from one row to the next.
                if (c == Last)
                    out[x] = LastIndex;
                else if (!Put(c, out[x]))
                    return false;
            }
        }
        return true;
    }

private:
    // Stores the index of c at `index`; false when c would be the 257th colour.
    bool Put(TColor c, std::uint8_t& index)
    {
        // The shift leaves the top 10 bits of a 32-bit product, a slot from 0 to 1023. It must
        // change together with kSlots.
        std::size_t slot = (c * 2654435761u) >> 22;
        // Probing goes on to the next slot, wrapping at the end, until it meets the colour or an
        // empty slot. It ends because at most 256 slots are ever taken.
        while (Keys[slot] != c) {
            if (Keys[slot] == kEmpty) {
                // Tested only for a colour not yet in the table, so a picture with exactly 256
                // colours passes however often they repeat.
                if (Out.Colours.size() == 256)
                    return false;
                Keys[slot] = c;
                // The list's length before the append is the new colour's index, at most 255, so
                // it fits a byte.
                Values[slot] = std::uint8_t(Out.Colours.size());
                Out.Colours.push_back(c);
                break;
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        index = LastIndex = Values[slot];
        Last = c;
        return true;
    }

    // Open addressing over 1024 slots: never more than a quarter full.
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::uint32_t kEmpty = clInvalidPixel; // no colour has the high byte set
    TIndexedImage& Out;
    std::array<TColor, kSlots> Keys;
    std::array<std::uint8_t, kSlots> Values{};
    TColor Last = kEmpty;
    std::uint8_t LastIndex = 0;
};

// On false, out has been overwritten and holds a partial result that must not be used.
bool ExactColours(const TBitmap& b, TIndexedImage& out)
{
    out = Blank(b);
    return TExactColours(out).Run(b);
}

// ---- Median cut ---------------------------------------------------------------------------

constexpr int kSide = 64; // 6 bits per channel
// Blue takes the lowest bits, so the cells of one red and green pair lie side by side, which Visit
// uses to walk them by pointer. Cell(1, 2, 3) is 4096 + 128 + 3 = 4227.
constexpr std::size_t Cell(unsigned r, unsigned g, unsigned b) { return (std::size_t(r) << 12) | (g << 6) | b; }
constexpr std::size_t CellOf(TColor c) { return Cell(GetRValue(c) >> 2, GetGValue(c) >> 2, GetBValue(c) >> 2); }

struct TBox {
    std::array<int, 3> Lo{}, Hi{}; // inclusive bounds in cell units: r, g, b
    std::uint64_t Count = 0;
    double Error = 0; // sum of squared distances to the mean, in 8-bit units
    std::array<double, 3> Mean{};
    std::array<double, 3> Variance{};
};

// Keeps a reference to the histogram, which must outlive it and stay unchanged while boxes are
// measured and split. The boxes themselves belong to the caller.
class TMedianCut {
public:
    explicit TMedianCut(const std::vector<std::uint32_t>& histogram) : Hist(histogram) {}

    // Visits the occupied cells of the box: f(channel values in 8 bits, count).
    template <class F>
    void Visit(const TBox& box, F&& f) const
    {
        for (int r = box.Lo[0]; r <= box.Hi[0]; ++r)
            for (int g = box.Lo[1]; g <= box.Hi[1]; ++g) {
                const std::uint32_t* line = Hist.data() + Cell(unsigned(r), unsigned(g), 0);
                for (int b = box.Lo[2]; b <= box.Hi[2]; ++b)
                    if (line[b])
                        f(std::array<int, 3>{r, g, b}, line[b]);
            }
    }

    // Shrinks the box to its occupied cells and computes its statistics.
    void Measure(TBox& box) const
    {
        // The bounds start inverted so that the first occupied cell sets both. A box without
        // pixels keeps them inverted, and visiting it again does nothing.
        std::array<int, 3> lo{kSide, kSide, kSide}, hi{-1, -1, -1};
        std::uint64_t n = 0;
        std::array<double, 3> sum{}, sq{};
        Visit(box, [&](const std::array<int, 3>& cell, std::uint32_t count) {
            n += count;
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], cell[k]);
                hi[k] = std::max(hi[k], cell[k]);
                // Visit passes cell coordinates from 0 to 63; expanding them puts the mean and the
                // error on the 8-bit scale that the palette uses.
                const double v = Expand6(unsigned(cell[k]));
                sum[k] += v * count;
                sq[k] += v * v * count;
            }
        });
        box.Lo = lo;
        box.Hi = hi;
        box.Count = n;
        box.Error = 0;
        for (int k = 0; k < 3; ++k) {
            box.Mean[k] = n ? sum[k] / double(n) : 0;
            // The mean of the squares less the square of the mean. One pixel at 10 and one at 20
            // give 250 - 225 = 25, and times two pixels an error of 50, which is 5 squared twice.
            box.Variance[k] = n ? sq[k] / double(n) - box.Mean[k] * box.Mean[k] : 0;
            box.Error += box.Variance[k] * double(n);
        }
        // Rounding could leave a tiny positive error here, and ReduceColours would then pick a box
        // that has nothing to split.
        if (lo == hi)
            box.Error = 0; // a single cell cannot be split
    }

    // Splits at the median of the channel that varies most; both halves keep pixels.
    std::pair<TBox, TBox> Split(const TBox& box) const
    {
        // A channel with no extent gives way to one that has some, whatever the variances say. The
        // box must span more than one cell, or no cut exists.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (box.Hi[k] > box.Lo[k] && (box.Hi[axis] == box.Lo[axis] || box.Variance[k] > box.Variance[axis]))
                axis = k;
        std::array<std::uint64_t, kSide> planes{};
        Visit(box, [&](const std::array<int, 3>& cell, std::uint32_t count) { planes[std::size_t(cell[axis])] += count; });
        std::uint64_t below = 0;
        int cut = box.Lo[axis];
        // Stopping at Hi - 1 leaves at least one plane for the upper half. Measure has tightened
        // the bounds, so the planes at Lo and Hi both hold pixels and neither half is empty.
        // Counts of 1, 1, 1, 5 cut after the third plane; 5, 1, 1, 1 cut after the first.
        for (; cut < box.Hi[axis] - 1; ++cut) {
            below += planes[std::size_t(cut)];
            if (2 * below >= box.Count)
                break;
        }
        TBox a = box, b = box;
        a.Hi[axis] = cut;
        b.Lo[axis] = cut + 1;
        // Both halves are tightened again, which the next split of either relies on.
        Measure(a);
        Measure(b);
        return {a, b};
    }

private:
    const std::vector<std::uint32_t>& Hist;
};

} // namespace

TIndexedImage ReduceColours(const TBitmap& bitmap, int colours)
{
    // The upper limit keeps every palette index within a byte; the lower one guarantees a colour
    // to map to.
    colours = std::clamp(colours, 1, 256);
    std::vector<std::uint32_t> hist(std::size_t(kSide) * kSide * kSide);
    ForEachPixel(bitmap, [&](std::size_t, TColor c) { ++hist[CellOf(c)]; });

    TMedianCut cut(hist);
    std::vector<TBox> boxes(1);
    boxes[0].Hi = {kSide - 1, kSide - 1, kSide - 1};
    cut.Measure(boxes[0]);
    while (int(boxes.size()) < colours) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const TBox& a, const TBox& b) { return a.Error < b.Error; });
        if (worst->Error <= 0)
            break; // every box is a single cell
        // Split returns copies, and the first replaces the old box before push_back, which may
        // move the vector and leave worst dangling.
        auto [a, b] = cut.Split(*worst);
        *worst = a;
        boxes.push_back(b);
    }

    TIndexedImage out = Blank(bitmap);
    // Adding 0.5 rounds the mean to the nearest whole value: 127.6 becomes 128. A bitmap without
    // pixels still yields one entry, black.
    for (const TBox& box : boxes)
        out.Colours.push_back(RGB(unsigned(box.Mean[0] + 0.5), unsigned(box.Mean[1] + 0.5), unsigned(box.Mean[2] + 0.5)));

    // Each occupied cell goes to the nearest palette colour, which need not be its own box's.
    std::vector<std::uint8_t> nearest(hist.size());
    // Searching once per occupied cell instead of once per pixel bounds the work at 262144 cells
    // times the palette size, however large the picture is.
    for (std::size_t cell = 0; cell < hist.size(); ++cell) {
        if (!hist[cell])
            continue;
        const int r = int(Expand6(unsigned(cell >> 12))), g = int(Expand6(unsigned((cell >> 6) & 63))),
                  b = int(Expand6(unsigned(cell & 63)));
        int best = 0, bestDistance = 1 << 30;
        for (std::size_t i = 0; i < out.Colours.size(); ++i) {
            const TColor p = out.Colours[i];
            const int dr = r - int(GetRValue(p)), dg = g - int(GetGValue(p)), db = b - int(GetBValue(p));
            const int d = dr * dr + dg * dg + db * db;
            // The strict comparison lets the earlier entry win a tie. The starting distance
            // exceeds the largest possible one, 3 * 255 * 255 = 195075, so some entry is always
            // chosen.
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        nearest[cell] = std::uint8_t(best);
    }
    std::uint8_t* indices = out.Indices.data();
    // This pass sees the same pixels as the histogram pass, so it never looks up a cell that was
    // skipped as empty above.
    ForEachPixel(bitmap, [&](std::size_t i, TColor c) { indices[i] = nearest[CellOf(c)]; });
    return out;
}

bool ToExactIndexed(const TBitmap& bitmap, TIndexedImage& out)
{
    // Paletted indices need no counting, since at 8 bits or fewer there cannot be more than 256 of
    // them.
    if (IsPaletted(bitmap.PixelFormat())) {
        out = FromPalette(bitmap);
        return true;
    }
    return ExactColours(bitmap, out);
}

TIndexedImage ToIndexed(const TBitmap& bitmap)
{
    TIndexedImage exact;
    if (ToExactIndexed(bitmap, exact))
        return exact;
    // The partial result of the failed attempt is dropped, and the reduction starts again from the
    // bitmap.
    return ReduceColours(bitmap);
}
