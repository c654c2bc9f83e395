// The objects of a result: every connected piece of every colour, against a plain flood fill
// written here, on pictures that merge pieces in the worst ways, cut into bands of every height
// and run on every thread count.
#include "Objects.h"

#include "Graphics.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// Labels by flood fill in the order of the first pixel, and measures each piece.
struct TReference {
    // One id for each pixel, row by row: pixel (x, y) is at y * width + x. 0 means no piece has
    // claimed it yet.
    std::vector<std::uint32_t> Ids;
    // The piece with id n is at index n - 1, since ids start from 1.
    std::vector<TObjectInfo> Table;
};

// Scans the rows from the top, left to right, and fills a whole piece as soon as its first
// unlabelled pixel turns up. Ids therefore follow the order of those first pixels, and
// ExpectSameObjects holds FindObjects to the same numbering, not just to the same partition.
TReference FloodFill(const TBitmap& image, TConnectivity connectivity)
{
    const int w = image.Width(), h = image.Height();
    TReference ref;
    ref.Ids.assign(std::size_t(w) * std::size_t(h), 0);
    const bool eight = connectivity == TConnectivity::cn8;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (ref.Ids[std::size_t(y0) * w + x0])
                continue;
            const TColor c = image.GetPixel(x0, y0);
            // Taken before the piece joins the table: an empty table gives id 1, which keeps 0
            // free for unvisited pixels.
            const auto id = std::uint32_t(ref.Table.size() + 1);
            TObjectInfo o{};
            o.Colour = c;
            // The box edges are inclusive, so a piece of one pixel has Left equal to Right and a
            // width of Right - Left + 1 = 1.
            o.Left = o.Right = x0;
            o.Top = o.Bottom = y0;
            std::deque<std::pair<int, int>> todo{{x0, y0}};
            // A pixel is marked when it is queued, not when it is taken out. Otherwise several
            // neighbours could queue it again, and Pixels and the sums would count it more than
            // once.
            ref.Ids[std::size_t(y0) * w + x0] = id;
            while (!todo.empty()) {
                // The pair is copied here, so x and y outlive the pop_front that follows.
                const auto [x, y] = todo.front();
                todo.pop_front();
                ++o.Pixels;
                o.SumX += std::uint64_t(x);
                o.SumY += std::uint64_t(y);
                o.Left = std::min(o.Left, x);
                o.Right = std::max(o.Right, x);
                o.Top = std::min(o.Top, y);
                o.Bottom = std::max(o.Bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Under 4-connectivity a step that moves in both x and y is a diagonal and
                        // does not join pixels.
                        if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                            continue;
                        const int nx = x + dx, ny = y + dy;
                        // Must come before the index is formed: nx == w would otherwise land on
                        // the first pixel of the next row.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        std::uint32_t& seen = ref.Ids[std::size_t(ny) * w + nx];
                        if (!seen && image.GetPixel(nx, ny) == c) {
                            seen = id;
                            todo.emplace_back(nx, ny);
                        }
                    }
            }
            ref.Table.push_back(o);
        }
    return ref;
}

// Calls colour exactly once per pixel, row by row and left to right. Callers that carry a random
// state from call to call depend on that order for a repeatable picture.
TBitmap Painted(int w, int h, const std::function<TColor(int, int)>& colour, TPixelFormat format = TPixelFormat::pf24bit)
{
    TBitmap image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, colour(x, y));
    return image;
}

// A square spiral of one colour on another, a single piece that winds back past every band.
TBitmap Spiral(int n)
{
    // Walks the wall inwards from the top left corner. For n = 31 it goes 30 right, 30 down, 28
    // left, 28 up, 26 right and so on. Each pair of sides is two shorter than the last, which
    // leaves a gap between the windings.
    std::vector<std::vector<bool>> wall(std::size_t(n), std::vector<bool>(std::size_t(n), false));
    int x = 0, y = 0, dx = 1, dy = 0;
    for (int len = n - 1; len > 0; len -= 2) {
        for (int turn = 0; turn < 2; ++turn) {
            for (int i = 0; i < len; ++i) {
                wall[std::size_t(y)][std::size_t(x)] = true;
                x += dx;
                y += dy;
            }
            // A quarter turn, with y growing downwards: right (1, 0) becomes down (0, 1), then
            // left (-1, 0), then up (0, -1).
            std::swap(dx, dy);
            dx = -dx;
        }
    }
    // Each side marks its start but not its end, so the very last pixel is still to be set.
    wall[std::size_t(y)][std::size_t(x)] = true;
    return Painted(n, n, [&](int px, int py) { return wall[std::size_t(py)][std::size_t(px)] ? clBlack : clWhite; });
}

struct TPictureCase {
    const char* Name;
    std::function<TBitmap()> Make;
};

const TPictureCase kPictures[] = {
    {"one pixel", [] { return Painted(1, 1, [](int, int) { return clRed; }); }},
    {"one colour, odd size", [] { return Painted(37, 23, [](int, int) { return clBlue; }); }},
    {"checkerboard", [] { return Painted(33, 17, [](int x, int y) { return (x + y) % 2 ? clBlack : clWhite; }); }},
    {"spiral", [] { return Spiral(31); }},
    {"diagonal stripes", [] { return Painted(29, 41, [](int x, int y) { return (x + y) % 3 ? clWhite : clBlack; }); }},
    {"anti-diagonal stripes", [] { return Painted(29, 41, [](int x, int y) { return (x - y + 99) % 3 ? clWhite : clBlack; }); }},
    {"comb joined at the bottom", [] {
         // The 13 green teeth in the even columns meet only in row 29, so pieces that look
         // separate for 29 rows turn out to be one at the very end.
         return Painted(25, 30, [](int x, int y) { return y == 29 || x % 2 == 0 ? clGreen : clYellow; });
     }},
    {"a column", [] { return Painted(1, 57, [](int, int y) { return y % 5 < 2 ? clBlack : clWhite; }); }},
    {"a row", [] { return Painted(77, 1, [](int x, int) { return x % 4 < 2 ? clBlack : clWhite; }); }},
    {"scattered few colours", [] {
         // The state lives inside the maker, so every call of Make paints the same picture.
         std::uint32_t s = 12345;
         return Painted(53, 47, [&](int, int) {
             s = s * 1103515245u + 12345u;
             const TColor colours[] = {clRed, clLime, clBlue};
             // Uses the upper half of the state, because the low bits of such a generator repeat
             // after short periods.
             return colours[(s >> 16) % 3];
         });
     }},
    {"comb joined at the top", [] {
         return Painted(26, 31, [](int x, int y) { return y == 0 || x % 3 == 0 ? clGreen : clYellow; });
     }},
    {"ladder with rungs every few rows", [] {
         return Painted(23, 40, [](int x, int y) { return x % 6 == 0 || y % 5 == 2 ? clBlack : clWhite; });
     }},
    {"one-pixel zigzag on a checkerboard of two other colours", [] {
         // Joined only through corners: one piece 8-connected, single pixels 4-connected.
         return Painted(9, 60, [](int x, int y) {
             // Runs 0 to 7 and back to 0 over 16 rows. Rows 7 and 8 both give 7, and rows 15 and
             // 16 both give 0, so the path turns without a break.
             const int along = y % 16 < 8 ? y % 8 : 7 - y % 8;
             return x == along ? clRed : (x + y) % 2 ? clBlue : clLime;
         });
     }},
    {"ends of rows do not wrap to the next row", [] {
         return Painted(6, 12, [](int x, int y) {
             // Black ends each even row and starts each odd one. Pixels (5, 0) and (0, 1) are next
             // to each other in memory, at 5 and 6, but not in the picture, so they must stay
             // separate pieces.
             return (x == 5 && y % 2 == 0) || (x == 0 && y % 2 == 1) ? clBlack : x % 2 ? clRed : clBlue;
         });
     }},
    {"neighbours that differ in one byte", [] {
         // Runs of 1 to 7 pixels, each differing from the next in red, green or blue alone,
         // staggered from row to row.
         return Painted(61, 9, [](int x, int y) {
             // Finds which run the position x + y falls in; run r is r % 7 + 1 long. For x + y =
             // 4, runs 0 and 1 cover positions 0 to 2 and run 2 covers 3 to 5, so the loop stops
             // at 2.
             int run = 0;
             for (int start = 0; start + run % 7 + 1 <= x + y; ++run)
                 start += run % 7 + 1;
             // The three shifts make the channels switch between 0x09 and 0x49 in turn: from run 0
             // to 1 only red changes, from 1 to 2 only green, from 2 to 3 only blue.
             const auto level = [&](int shift) { return unsigned((run + shift) / 3 % 2) * 0x40u + 9u; };
             return RGB(level(2), level(1), level(0));
         });
     }},
    {"paletted", [] {
         return Painted(19, 13, [](int x, int y) { return (x * y) % 7 < 3 ? clBlack : clWhite; }, TPixelFormat::pf8bit);
     }},
};

// The sizes are asserted first because the loops index both sides by the reference's sizes. A
// failed assertion leaves only this helper; the calling test goes on to its next combination.
void ExpectSameObjects(const TObjects& got, const TReference& want)
{
    ASSERT_EQ(got.Table.size(), want.Table.size());
    ASSERT_EQ(got.Ids.size(), want.Ids.size());
    for (std::size_t p = 0; p < want.Ids.size(); ++p)
        ASSERT_EQ(got.Ids[p], want.Ids[p]) << "pixel " << p;
    for (std::size_t i = 0; i < want.Table.size(); ++i) {
        const TObjectInfo &g = got.Table[i], &r = want.Table[i];
        EXPECT_EQ(g.Colour, r.Colour) << i;
        EXPECT_EQ(g.Pixels, r.Pixels) << i;
        EXPECT_EQ(std::tie(g.Left, g.Top, g.Right, g.Bottom), std::tie(r.Left, r.Top, r.Right, r.Bottom)) << i;
        EXPECT_EQ(g.SumX, r.SumX) << i;
        EXPECT_EQ(g.SumY, r.SumY) << i;
    }
}

// The flood fill runs once for each picture and connectivity, since neither the thread count nor
// the band height may change the result.
TEST(FindObjects, MatchesAFloodFillOnEveryConnectivityBandHeightAndThreadCount)
{
    for (const TPictureCase& c : kPictures) {
        const TBitmap image = c.Make();
        for (TConnectivity connectivity : {TConnectivity::cn4, TConnectivity::cn8}) {
            const TReference want = FloodFill(image, connectivity);
            for (unsigned threads : kScanThreadCounts) {
                const TScanThreadsGuard guard(threads);
                for (int rows : {0, 1, 2, 3, 7}) {
                    SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(int(connectivity)) + "-connected, " +
                                 std::to_string(threads) + " threads, bands of " + std::to_string(rows) + " rows");
                    ExpectSameObjects(FindObjects(image, connectivity, rows), want);
                }
            }
        }
    }
}

TEST(FindObjects, MatchesAFloodFillOnAPictureWhoseIdsSpanManyBandsAndPages)
{
    // Three colours of a smooth field with grain, as a photo's result: pieces of every size,
    // and ids over several megabytes, written by many threads at once.
    std::uint32_t noise = 2027;
    // The field gives 0 to 149 and the top four bits of noise add 0 to 15. Only near the limits 60
    // and 110 can the grain change the colour: a field of 55 is red with grain 4 and lime with
    // grain 5. At 1500 x 900 pixels the ids take 5.4 MB.
    const TBitmap image = Painted(1500, 900, [&](int x, int y) {
        noise = noise * 1664525u + 1013904223u;
        const int level = (x * 7 + y * 5) % 600 / 4 + int(noise >> 28);
        return level < 60 ? clRed : level < 110 ? clLime : clBlue;
    });
    for (TConnectivity connectivity : {TConnectivity::cn4, TConnectivity::cn8}) {
        const TReference want = FloodFill(image, connectivity);
        for (unsigned threads : kScanThreadCounts) {
            SCOPED_TRACE(std::to_string(int(connectivity)) + "-connected, " + std::to_string(threads) + " threads");
            const TScanThreadsGuard guard(threads);
            ExpectSameObjects(FindObjects(image, connectivity), want);
        }
    }
}

TEST(FindObjects, AnImageWithoutPixelsHasNoObjects)
{
    for (const TBitmap& empty : {TBitmap(), TBitmap(0, 4), TBitmap(4, 0)}) {
        const TObjects objects = FindObjects(empty);
        EXPECT_TRUE(objects.Table.empty());
        EXPECT_TRUE(objects.Ids.empty());
    }
}

TEST(ObjectsCsv, RowsInIdOrderLeaveOutSmallObjectsAndKeepTheirIds)
{
    // Two white pixels apart on black: the black piece first, then each white one.
    const TBitmap image = Painted(4, 3, [](int x, int y) {
        // The ten remaining pixels have x summing to 14 and y to 10, hence the centroid 1.40, 1.00
        // below. Three different colour bytes would show up any swap of red and blue in the text.
        return (x == 1 && y == 0) || (x == 3 && y == 2) ? clWhite : RGB(0x12, 0xab, 0x0f);
    });
    const TObjects objects = FindObjects(image, TConnectivity::cn4);
    EXPECT_EQ(ObjectsCsv(objects.Table).toStdString(),
              "id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n"
              "1,#12ab0f,10,0,0,4,3,1.40,1.00\n"
              "2,#ffffff,1,1,0,1,1,1.00,0.00\n"
              "3,#ffffff,1,3,2,1,1,3.00,2.00\n");
    // With a minimum of 2 pixels both single white ones drop out.
    EXPECT_EQ(ObjectsCsv(objects.Table, 2).toStdString(),
              "id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n"
              "1,#12ab0f,10,0,0,4,3,1.40,1.00\n");
}

TEST(ObjectsCsv, CentroidsRoundToTwoDecimals)
{
    // Means of 2/3 and 1/3, half-way cases excluded: the nearest hundredth.
    TObjectInfo o{};
    o.Colour = clBlack;
    // Three pixels in a box of one could not come from a picture; only the division of the sums by
    // the count matters here.
    o.Pixels = 3;
    o.SumX = 2;  // 0.666... -> 0.67
    o.SumY = 1;  // 0.333... -> 0.33
    o.Right = o.Bottom = 0;
    EXPECT_EQ(ObjectsCsv(std::span(&o, 1)).toStdString(),
              "id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n1,#000000,3,0,0,1,1,0.67,0.33\n");
}

TEST(ObjectsCsv, WritesWideNumbersAndRoundsUpIntoTheUnits)
{
    struct TCase {
        TObjectInfo Object;
        const char* Row;
    };
    // Colour, left, top, right, bottom, pixels, sums of x and of y.
    const TCase cases[] = {
        // 0.995 and 9.995 round up: the carry reaches the units and a new digit.
        {{RGB(0x0a, 0xb0, 0xff), 0, 0, 0, 0, 200, 199, 1999}, "1,#0ab0ff,200,0,0,1,1,1.00,10.00"},
        // 0.994999... rounds down; a centroid below 0.01 keeps its zero.
        {{clBlack, 3, 4, 5, 6, 1000, 994, 4}, "2,#000000,1000,3,4,3,3,0.99,0.00"},
        // All of a gigapixel picture at its widest, 2^24 x 64: sums beyond 2^53.
        {{clWhite, 0, 0, 16777215, 63, std::uint64_t(1) << 30, (std::uint64_t(1) << 29) * 16777215,
          (std::uint64_t(1) << 24) * 2016},
         "3,#ffffff,1073741824,0,0,16777216,64,8388607.50,31.50"},
    };
    std::vector<TObjectInfo> table;
    std::string want = "id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n";
    // The row's number is the object's place in the table, so the cases must stay in the order of
    // the ids written in their rows.
    for (const TCase& c : cases) {
        table.push_back(c.Object);
        want += std::string(c.Row) + "\n";
    }
    EXPECT_EQ(ObjectsCsv(table).toStdString(), want);
}

TEST(ObjectsCsv, ALongTableComesOutWholeInIdOrder)
{
    // Enough rows for the text to be made in many parts, some of them left out by size.
    std::vector<TObjectInfo> table(100003);
    std::string want = "id,colour,pixels,left,top,width,height,centroid_x,centroid_y\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        TObjectInfo& o = table[i];
        o.Colour = TColor(i * 2654435761u) & 0xFFFFFF;
        // Cycles through 1 to 7, so the minimum of 3 used below leaves out two rows of every
        // seven.
        o.Pixels = i % 7 + 1;
        o.Left = int(i % 1000);
        o.Top = int(i / 1000);
        o.Right = o.Left + int(i % 3);
        o.Bottom = o.Top + int(i % 5);
        // Puts the mean a fraction of a pixel past Left: with i % 7 = 2 there are 3 pixels and the
        // centroid is Left + 2/3, which has to be rounded.
        o.SumX = o.Pixels * std::uint64_t(o.Left) + i % 7;
        o.SumY = o.Pixels * std::uint64_t(o.Top) + i % 3;
        if (o.Pixels < 3)
            continue;
        char row[200];
        // Rounds to hundredths in whole numbers, adding half the divisor before dividing. A sum of
        // 2 over 3 pixels gives (400 + 3) / 6 = 67, printed as 0.67.
        const std::uint64_t cx = (o.SumX * 200 + o.Pixels) / (2 * o.Pixels), cy = (o.SumY * 200 + o.Pixels) / (2 * o.Pixels);
        // The id counts the skipped rows too: the first two objects are too small, so the first
        // row written has id 3.
        std::snprintf(row, sizeof row, "%zu,#%02x%02x%02x,%llu,%d,%d,%d,%d,%llu.%02llu,%llu.%02llu\n", i + 1,
                      unsigned(o.Colour & 0xFF), unsigned(o.Colour >> 8 & 0xFF), unsigned(o.Colour >> 16),
                      static_cast<unsigned long long>(o.Pixels), o.Left, o.Top, o.Right - o.Left + 1,
                      o.Bottom - o.Top + 1, static_cast<unsigned long long>(cx / 100),
                      static_cast<unsigned long long>(cx % 100), static_cast<unsigned long long>(cy / 100),
                      static_cast<unsigned long long>(cy % 100));
        want += row;
    }
    for (unsigned threads : kScanThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TScanThreadsGuard guard(threads);
        // The text must be identical for every thread count, so parts made at the same time still
        // have to be joined in table order.
        EXPECT_EQ(ObjectsCsv(table, 3).toStdString(), want);
    }
}

} // namespace
