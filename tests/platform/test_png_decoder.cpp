// Our own PNG decoding against libpng's: every file either reads through libpng with the same
// result, or is left to it. Files of every colour type, depth and row filter, files in pieces
// from our writer and by hand, and damaged lists of pieces.
#include "ImageFixtures.h"
#include "Png.h"
#include "PngChunks.h"
#include "PngDecoder.h"
#include "PngEncoder.h"
#include "PngPieces.h"
#include "PngUnfilter.h"
#include "ScanThreads.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// What a decode gave: the picture over white and with its alpha, or the refusal of each.
struct TOutcome {
    std::optional<TRefused> Refused, RefusedWithAlpha;
    TBitmap Pixels;
    QImage WithAlpha;
};

template <typename Decode>
std::optional<TRefused> Try(const Decode& decode)
{
    try {
        decode();
    } catch (const EInvalidGraphic& e) {
        return TRefused{e.Message.toStdString(), e.Reason};
    }
    return std::nullopt;
}

TOutcome ThroughOurReader(const std::vector<std::uint8_t>& b)
{
    TOutcome o;
    TPNGImage png;
    o.Refused = LoadRefusal(png, b);
    if (!o.Refused)
        o.Pixels = DecodeAs<TPNGImage>(b);
    o.RefusedWithAlpha = Try([&] { o.WithAlpha = DecodePngWithAlpha(b.data(), b.size()); });
    return o;
}

TOutcome ThroughLibpng(const std::vector<std::uint8_t>& b)
{
    TOutcome o;
    o.Refused = Try([&] { o.Pixels = DecodePngByLibpng(b.data(), b.size()); });
    o.RefusedWithAlpha = Try([&] { o.WithAlpha = DecodePngWithAlphaByLibpng(b.data(), b.size()); });
    return o;
}

// The reader refuses the file with libpng's message or reads libpng's pixels, both ways.
void ExpectReadAsLibpngReadsIt(const std::vector<std::uint8_t>& b)
{
    const TOutcome ours = ThroughOurReader(b), theirs = ThroughLibpng(b);
    EXPECT_EQ(ours.Refused, theirs.Refused);
    EXPECT_EQ(ours.RefusedWithAlpha, theirs.RefusedWithAlpha);
    if (!ours.Refused && !theirs.Refused) {
        EXPECT_TRUE(SamePixels(ours.Pixels, theirs.Pixels));
    }
    if (!ours.RefusedWithAlpha && !theirs.RefusedWithAlpha) {
        EXPECT_TRUE(ours.WithAlpha == theirs.WithAlpha);
    }
}

// Which way the direct decode took, both ways (the two must agree).
TPngRoute RouteOf(const std::vector<std::uint8_t>& b)
{
    TPngRoute route = TPngRoute::Libpng, withAlpha = TPngRoute::Libpng;
    DecodePngDirect(b.data(), b.size(), &route);
    DecodePngDirectWithAlpha(b.data(), b.size(), &withAlpha);
    EXPECT_EQ(route, withAlpha);
    return route;
}

// ---- Making PNG files of chosen rows ----

enum TColour { cGrey = 0, cRgb = 2, cPalette = 3, cGreyAlpha = 4, cRgba = 6 };

int SamplesOf(int colour) { return colour == cRgb ? 3 : colour == cGreyAlpha ? 2 : colour == cRgba ? 4 : 1; }

struct TLayout {
    int Colour, Depth, Width, Height;
    std::size_t RowBytes() const { return (std::size_t(Width) * std::size_t(SamplesOf(Colour) * Depth) + 7) / 8; }
    std::size_t Bpp() const { return std::max<std::size_t>(1, std::size_t(SamplesOf(Colour) * Depth) / 8); }
};

// The rows filtered, each by the type that filterOf gives its row, a filter byte first.
std::vector<std::uint8_t> FilterRows(const std::vector<std::uint8_t>& raw, const TLayout& l,
                                     const std::function<std::uint8_t(int y)>& filterOf)
{
    const std::size_t n = l.RowBytes(), bpp = l.Bpp();
    std::vector<std::uint8_t> out;
    const std::vector<std::uint8_t> zeros(n);
    for (int y = 0; y < l.Height; ++y) {
        const std::uint8_t* row = raw.data() + std::size_t(y) * n;
        const std::uint8_t* up = y > 0 ? row - n : zeros.data();
        const std::uint8_t f = filterOf(y);
        out.push_back(f);
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predictor[] = {0, a, b, (a + b) / 2, paeth};
            out.push_back(std::uint8_t(row[i] - predictor[f]));
        }
    }
    return out;
}

std::vector<std::uint8_t> Zlib(const std::vector<std::uint8_t>& data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), 6);
    out.resize(size);
    return out;
}

// A PNG file: header, the chunks given, the stream in IDAT chunks of idatSize bytes, the end.
std::vector<std::uint8_t> PngFile(const TLayout& l, const std::vector<std::uint8_t>& chunks,
                                  const std::vector<std::uint8_t>& stream, std::size_t idatSize = kOneIdat)
{
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header(13);
    for (int k = 0; k < 4; ++k) {
        header[std::size_t(k)] = std::uint8_t(std::uint32_t(l.Width) >> (24 - 8 * k));
        header[std::size_t(4 + k)] = std::uint8_t(std::uint32_t(l.Height) >> (24 - 8 * k));
    }
    header[8] = std::uint8_t(l.Depth);
    header[9] = std::uint8_t(l.Colour);
    AppendChunk(b, "IHDR", header.data(), header.size());
    b.insert(b.end(), chunks.begin(), chunks.end());
    for (std::size_t at = 0; at < stream.size(); at += idatSize)
        AppendChunk(b, "IDAT", stream.data() + at, std::min(idatSize, stream.size() - at));
    AppendChunk(b, "IEND", nullptr, 0);
    return b;
}

std::vector<std::uint8_t> Chunk(const char* type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> b;
    AppendChunk(b, type, data.data(), data.size());
    return b;
}

// Rows of samples drawn from a few values, so that a transparent colour recurs; palette
// indices below the palette's size.
std::vector<std::uint8_t> RawRows(const TLayout& l, int paletteSize, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> raw(l.RowBytes() * std::size_t(l.Height));
    if (l.Depth >= 8) {
        const std::uint8_t values[] = {0, 7, 128, 200, 255};
        for (auto& v : raw)
            v = l.Colour == cPalette ? std::uint8_t(random() % unsigned(paletteSize)) : values[random() % 5];
        return raw;
    }
    const int perByte = 8 / l.Depth;
    for (int y = 0; y < l.Height; ++y)
        for (int x = 0; x < l.Width; ++x) {
            const unsigned top = l.Colour == cPalette ? unsigned(paletteSize) : 1u << l.Depth;
            raw[std::size_t(y) * l.RowBytes() + std::size_t(x / perByte)] |=
                std::uint8_t((random() % top) << (8 - l.Depth * (x % perByte + 1)));
        }
    return raw;
}

struct TKind {
    const char* Name;
    int Colour, Depth;
    bool Transparency; // a tRNS chunk: half the palette's entries, or the first pixel's colour
};

// The file of that kind, width and rows, every filter type in turn from row to row.
std::vector<std::uint8_t> FileOfKind(const TKind& k, int width, int height, unsigned seed)
{
    const TLayout l{k.Colour, k.Depth, width, height};
    const int paletteSize = k.Colour == cPalette ? std::max(2, (1 << k.Depth) - 1) : 0;
    const std::vector<std::uint8_t> raw = RawRows(l, paletteSize, seed);
    std::vector<std::uint8_t> chunks;
    if (paletteSize) {
        std::mt19937 random(seed + 1);
        std::vector<std::uint8_t> palette(std::size_t(paletteSize) * 3);
        for (auto& v : palette)
            v = std::uint8_t(random());
        chunks = Chunk("PLTE", palette);
        if (k.Transparency) {
            std::vector<std::uint8_t> alpha(std::size_t(paletteSize / 2));
            for (auto& v : alpha)
                v = std::uint8_t(random());
            const std::vector<std::uint8_t> trns = Chunk("tRNS", alpha);
            chunks.insert(chunks.end(), trns.begin(), trns.end());
        }
    } else if (k.Transparency) {
        // The first pixel's samples as 16-bit values
        std::vector<std::uint8_t> key;
        for (int s = 0; s < SamplesOf(k.Colour); ++s) {
            const unsigned v = k.Depth == 16  ? unsigned(raw[std::size_t(2 * s)] << 8 | raw[std::size_t(2 * s + 1)])
                               : k.Depth == 8 ? raw[std::size_t(s)]
                                              : unsigned(raw[0] >> (8 - k.Depth));
            key.insert(key.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        }
        chunks = Chunk("tRNS", key);
    }
    return PngFile(l, chunks, Zlib(FilterRows(raw, l, [](int y) { return std::uint8_t(y % 5); })), 97);
}

const TKind kKinds[] = {
    {"Grey1", cGrey, 1, false},          {"Grey2", cGrey, 2, false},          {"Grey4", cGrey, 4, false},
    {"Grey8", cGrey, 8, false},          {"Grey16", cGrey, 16, false},        {"Grey2Key", cGrey, 2, true},
    {"Grey8Key", cGrey, 8, true},        {"Grey16Key", cGrey, 16, true},      {"Palette1", cPalette, 1, false},
    {"Palette2", cPalette, 2, false},    {"Palette4", cPalette, 4, false},    {"Palette8", cPalette, 8, false},
    {"Palette4Alpha", cPalette, 4, true}, {"Palette8Alpha", cPalette, 8, true}, {"GreyAlpha8", cGreyAlpha, 8, false},
    {"GreyAlpha16", cGreyAlpha, 16, false}, {"Rgb8", cRgb, 8, false},          {"Rgb16", cRgb, 16, false},
    {"Rgb8Key", cRgb, 8, true},          {"Rgb16Key", cRgb, 16, true},        {"Rgba8", cRgba, 8, false},
    {"Rgba16", cRgba, 16, false},
};

} // namespace

// Every file of the test data and of the fuzzing corpus reads as libpng reads it, and the
// ones that are not interlaced, at the pixel data's path, by our own decoding.
TEST(PngDirectDecode, CorpusReadsAsLibpngReadsIt)
{
    const QString data = QStringLiteral(PARVALO_TEST_DATA);
    int direct = 0;
    for (const QString& folder : {data + "/png", data + "/bombs", data + "/../../fuzz/corpus/png"}) {
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        ASSERT_FALSE(files.isEmpty()) << folder.toStdString();
        for (const QFileInfo& file : files) {
            if (file.suffix() == "ppm" || file.suffix() == "py" || file.fileName().startsWith("bmp") ||
                (folder.endsWith("bombs") && !file.fileName().startsWith("png")))
                continue;
            SCOPED_TRACE(file.filePath().toStdString());
            const std::vector<std::uint8_t> b = ReadWholeFile(file.filePath());
            ExpectReadAsLibpngReadsIt(b);
            if (folder == data + "/png" && !file.fileName().contains("interlaced")) {
                EXPECT_EQ(RouteOf(b), TPngRoute::WholeStream);
                ++direct;
            }
        }
    }
    EXPECT_GT(direct, 0);
}

// Every colour type and depth, odd widths, every filter type, the stream over many IDAT
// chunks: our decoding reads each, with libpng's pixels.
class PngDirectKinds : public ::testing::TestWithParam<TKind> {};

TEST_P(PngDirectKinds, ReadLikeLibpng)
{
    for (unsigned threads : {1u, 4u}) {
        const TScanThreadsGuard guard(threads);
        // The widest rows are unfiltered side by side in several blocks.
        for (int width : {1, 2, 7, 37, 1501}) {
            SCOPED_TRACE(testing::Message() << width << " pixels, " << threads << " threads");
            const std::vector<std::uint8_t> b = FileOfKind(GetParam(), width, 13, unsigned(width));
            EXPECT_EQ(RouteOf(b), TPngRoute::WholeStream);
            ExpectReadAsLibpngReadsIt(b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngDirectKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.Name); });

// The vector forms of the filters against the plain ones, for every filter and pixel size,
// on rows of random bytes.
TEST(PngUnfilter, VectorFormsMatchThePlainOnes)
{
    std::mt19937 random(7);
    for (std::size_t bpp = 1; bpp <= 8; ++bpp)
        for (std::uint8_t f = pfNone; f < pfCount; ++f) {
            const std::size_t n = bpp * 53;
            std::vector<std::uint8_t> prev(n), row(n);
            for (auto& v : prev)
                v = std::uint8_t(random());
            for (auto& v : row)
                v = std::uint8_t(random());
            std::vector<std::uint8_t> plain = row, split = row, splitPlain = row;
            ASSERT_TRUE(UnfilterRow(f, row.data(), prev.data(), n, bpp));
            ASSERT_TRUE(UnfilterRowPlain(f, plain.data(), prev.data(), n, bpp));
            EXPECT_EQ(row, plain) << "filter " << int(f) << ", " << bpp << " bytes a pixel";
            // In two blocks, the second going on from the first
            const std::size_t cut = bpp * 20;
            ASSERT_TRUE(UnfilterRow(f, split.data(), prev.data(), cut, bpp));
            ASSERT_TRUE(UnfilterRow(f, split.data(), prev.data(), n, bpp, cut));
            ASSERT_TRUE(UnfilterRowPlain(f, splitPlain.data(), prev.data(), cut, bpp));
            ASSERT_TRUE(UnfilterRowPlain(f, splitPlain.data(), prev.data(), n, bpp, cut));
            EXPECT_EQ(split, plain) << "filter " << int(f) << ", " << bpp << " bytes a pixel, in two";
            EXPECT_EQ(splitPlain, plain) << "filter " << int(f) << ", " << bpp << " bytes a pixel, in two";
        }
    std::vector<std::uint8_t> row = {1, 2, 3}, prev = {4, 5, 6};
    EXPECT_FALSE(UnfilterRow(pfCount, row.data(), prev.data(), 3, 3));
    EXPECT_EQ(row, (std::vector<std::uint8_t>{1, 2, 3}));
}

// Files that our decoding leaves to libpng, as it would read them differently or refuse them.
struct TLeftToLibpng {
    const char* Name;
    std::function<std::vector<std::uint8_t>()> Make;
};

class PngLeftToLibpng : public ::testing::TestWithParam<TLeftToLibpng> {};

TEST_P(PngLeftToLibpng, ReadsAsLibpngReadsIt)
{
    const std::vector<std::uint8_t> b = GetParam().Make();
    EXPECT_EQ(RouteOf(b), TPngRoute::Libpng);
    ExpectReadAsLibpngReadsIt(b);
}

namespace {

const TLayout kRgb{cRgb, 8, 9, 6};

std::vector<std::uint8_t> RgbStream()
{
    return Zlib(FilterRows(RawRows(kRgb, 0, 3), kRgb, [](int y) { return std::uint8_t(y % 5); }));
}

std::vector<std::uint8_t> WithChunk(const char* type, const std::vector<std::uint8_t>& data)
{
    return PngFile(kRgb, Chunk(type, data), RgbStream());
}

std::vector<std::uint8_t> PaletteWithIndex(std::uint8_t index)
{
    const TLayout l{cPalette, 8, 4, 2};
    const std::vector<std::uint8_t> raw = {0, 1, 2, index, 1, 1, 0, 0};
    return PngFile(l, Chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}),
                   Zlib(FilterRows(raw, l, [](int) { return std::uint8_t(0); })));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, PngLeftToLibpng,
    ::testing::Values(
        TLeftToLibpng{"Interlaced",
                      [] { return RgbPng(9, 6, TPngInterlace::Adam7, Zlib(RgbRows(9, 6, TPngInterlace::Adam7))); }},
        TLeftToLibpng{"AncillaryCrc",
                      [] {
                          std::vector<std::uint8_t> b = WithChunk("tEXt", {'a', 0, 'b'});
                          b[FindChunk(b, "tEXt") + 8] ^= 1;
                          return b;
                      }},
        TLeftToLibpng{"UnknownCriticalChunk", [] { return WithChunk("QUUX", {1, 2}); }},
        TLeftToLibpng{"KeyBeyondTheDepth", [] { return WithChunk("tRNS", {1, 0, 0, 0, 0, 0}); }},
        TLeftToLibpng{"KeyOfTheWrongLength", [] { return WithChunk("tRNS", {0, 0, 0, 0}); }},
        TLeftToLibpng{"IndexBeyondThePalette", [] { return PaletteWithIndex(3); }},
        TLeftToLibpng{"PaletteInAGreyFile",
                      [] {
                          const TLayout l{cGrey, 8, 2, 1};
                          return PngFile(l, Chunk("PLTE", {1, 2, 3}), Zlib({0, 5, 6}));
                      }},
        TLeftToLibpng{"SmallWindow",
                      [] {
                          std::vector<std::uint8_t> s = RgbStream();
                          s[0] = 0x68; // 16 KiB
                          s[1] = std::uint8_t(31 - (0x68 * 256) % 31);
                          return PngFile(kRgb, {}, s);
                      }},
        TLeftToLibpng{"ShortStream",
                      [] {
                          std::vector<std::uint8_t> rows = FilterRows(RawRows(kRgb, 0, 3), kRgb, [](int) { return 1; });
                          rows.resize(rows.size() - 5);
                          return PngFile(kRgb, {}, Zlib(rows));
                      }},
        TLeftToLibpng{"StreamGoesOn",
                      [] { return PngFile(kRgb, {}, StreamWithTail(RgbRows(9, 6, TPngInterlace::None), 1)); }},
        TLeftToLibpng{"BadFilterType",
                      [] {
                          std::vector<std::uint8_t> rows = FilterRows(RawRows(kRgb, 0, 3), kRgb, [](int) { return 2; });
                          rows[kRgb.RowBytes() + 1] = 5;
                          return PngFile(kRgb, {}, Zlib(rows));
                      }},
        TLeftToLibpng{"WrongChecksum",
                      [] {
                          std::vector<std::uint8_t> s = RgbStream();
                          s.back() ^= 1;
                          return PngFile(kRgb, {}, s);
                      }},
        TLeftToLibpng{"IdatCrc",
                      [] {
                          std::vector<std::uint8_t> b = PngFile(kRgb, {}, RgbStream(), 20);
                          b[FindChunk(b, "IDAT") + 10] ^= 1;
                          return b;
                      }},
        TLeftToLibpng{"NoEnd",
                      [] {
                          std::vector<std::uint8_t> b = PngFile(kRgb, {}, RgbStream());
                          b.resize(b.size() - 12 - 3);
                          return b;
                      }}),
    [](const auto& info) { return std::string(info.param.Name); });

namespace {

// A file whose rows are compressed in pieces starting at those rows, each on its own, listed
// in our chunk, its data changed by damage; the stream spread over IDAT chunks of 50 bytes.
std::vector<std::uint8_t> PiecedFile(const TLayout& l, const std::vector<std::uint8_t>& filtered,
                                     const std::vector<std::uint32_t>& rows,
                                     const std::function<void(std::vector<std::uint8_t>&)>& damage = {})
{
    const std::size_t line = l.RowBytes() + 1;
    std::vector<std::uint8_t> stream = {0x78, 0x9C};
    std::vector<TPngPiece> pieces;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        pieces.push_back({rows[i], stream.size()});
        const bool last = i + 1 == rows.size();
        const std::size_t from = rows[i] * line, to = last ? filtered.size() : rows[i + 1] * line;
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<std::uint8_t> out(deflateBound(&z, uLong(to - from)) + 16);
        z.next_in = const_cast<Bytef*>(filtered.data() + from);
        z.avail_in = uInt(to - from);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        stream.insert(stream.end(), out.begin(), out.end());
    }
    const uLong adler = adler32(adler32(0, nullptr, 0), filtered.data(), uInt(filtered.size()));
    for (int k = 0; k < 4; ++k)
        stream.push_back(std::uint8_t(adler >> (24 - 8 * k)));
    std::vector<std::uint8_t> list = PngPiecesData(pieces);
    if (damage)
        damage(list);
    return PngFile(l, Chunk(kPngPiecesChunk, list), stream, 50);
}

// RGBA rows of every filter in turn: the first rows of the pieces at 9 and 33 need the row
// above (Paeth, Average), the one at 20 does not (None).
const TLayout kRgba{cRgba, 8, 61, 40};
const std::vector<std::uint32_t> kPieceRows = {0, 9, 20, 33};

std::vector<std::uint8_t> RgbaFiltered()
{
    return FilterRows(RawRows(kRgba, 0, 11), kRgba, [](int y) { return std::uint8_t(y % 5); });
}

// Entry i of a chunk's data: its row and its offset.
std::size_t RowAt(std::size_t i) { return 4 + 12 * i; }
std::size_t OffsetAt(std::size_t i) { return 4 + 12 * i + 4; }

void Add(std::vector<std::uint8_t>& b, std::size_t at, int bytes, std::int64_t delta)
{
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v = v << 8 | b[at + std::size_t(k)];
    v += std::uint64_t(delta);
    for (int k = bytes - 1; k >= 0; --k, v >>= 8)
        b[at + std::size_t(k)] = std::uint8_t(v);
}

struct TListDamage {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    bool MayUsePieces; // the list still agrees with the stream
};

} // namespace

TEST(PngPieces, HandMadePiecesReadSideBySide)
{
    for (unsigned threads : {1u, 4u}) {
        const TScanThreadsGuard guard(threads);
        const std::vector<std::uint8_t> b = PiecedFile(kRgba, RgbaFiltered(), kPieceRows);
        EXPECT_EQ(RouteOf(b), TPngRoute::Pieces);
        ExpectReadAsLibpngReadsIt(b);
    }
}

// Lists that disagree with the stream, or are not lists of pieces at all: the stream is
// read at once, never out of its bounds, with libpng's pixels.
class PngPiecesDamaged : public ::testing::TestWithParam<TListDamage> {};

TEST_P(PngPiecesDamaged, ReadAtOnceLikeLibpng)
{
    const std::vector<std::uint8_t> b = PiecedFile(kRgba, RgbaFiltered(), kPieceRows, GetParam().Damage);
    const TPngRoute route = RouteOf(b);
    if (GetParam().MayUsePieces)
        EXPECT_NE(route, TPngRoute::Libpng);
    else
        EXPECT_EQ(route, TPngRoute::WholeStream);
    ExpectReadAsLibpngReadsIt(b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngPiecesDamaged,
    ::testing::Values(
        TListDamage{"OffsetOneLate", [](auto& b) { Add(b, OffsetAt(2), 8, 1); }, false},
        TListDamage{"OffsetOneEarly", [](auto& b) { Add(b, OffsetAt(2), 8, -1); }, false},
        TListDamage{"RowOneLate", [](auto& b) { Add(b, RowAt(1), 4, 1); }, false},
        TListDamage{"RowOneEarly", [](auto& b) { Add(b, RowAt(3), 4, -1); }, false},
        TListDamage{"FirstNotAtTheStart", [](auto& b) { Add(b, OffsetAt(0), 8, 1); }, false},
        TListDamage{"FirstRowNotZero", [](auto& b) { Add(b, RowAt(0), 4, 1); }, false},
        TListDamage{"RowsFall", [](auto& b) { Add(b, RowAt(2), 4, -20); }, false},
        TListDamage{"RowBeyondTheHeight", [](auto& b) { Add(b, RowAt(3), 4, 1000); }, false},
        TListDamage{"OffsetBeyondTheStream", [](auto& b) { Add(b, OffsetAt(3), 8, std::int64_t(1) << 40); },
                    false},
        TListDamage{"OffsetsWrapAround", [](auto& b) { Add(b, OffsetAt(3), 8, -std::int64_t(1) << 62); }, false},
        TListDamage{"CountTooLarge", [](auto& b) { Add(b, 0, 4, 1); }, false},
        TListDamage{"CountHuge", [](auto& b) { Add(b, 0, 4, 0x7FFFFFF0); }, false},
        TListDamage{"OnePiece", [](auto& b) { b = PngPiecesData({{0, 2}}); }, false},
        TListDamage{"Cut", [](auto& b) { b.resize(b.size() - 3); }, false},
        TListDamage{"Empty", [](auto& b) { b.clear(); }, false},
        // Two pieces as one still make whole rows from whole blocks.
        TListDamage{"PiecesJoined", [](auto& b) { b = PngPiecesData({{0, 2}, {Big32(b, RowAt(2)), Big32(b, OffsetAt(2) + 4)}}); },
                    true}),
    [](const auto& info) { return std::string(info.param.Name); });

namespace {

// A picture of smooth colours and noise, so that every filter has rows it suits.
TBitmap Scenery(int w, int h)
{
    TBitmap b(w, h);
    std::mt19937 random(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y,
                       RGB(std::uint8_t(x / 5 + y / 7), std::uint8_t(y < h / 2 ? random() : x * 3),
                           std::uint8_t(x * y / 97)));
    return b;
}

} // namespace

// What we write in more than one piece lists them, and reads back exactly, side by side.
TEST(PngPieces, OurFilesReadSideBySide)
{
    struct TCase {
        const char* Name;
        TBitmap Picture;
    };
    for (const TCase& c : {TCase{"rgb", Scenery(1201, 1000)}, TCase{"palette", Colours(200, 1500, 800)}}) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> b = EncodePng(c.Picture);
        ASSERT_NE(FindChunk(b, kPngPiecesChunk), 0u);
        EXPECT_EQ(RouteOf(b), TPngRoute::Pieces);
        EXPECT_TRUE(SamePixels(DecodeAs<TPNGImage>(b), c.Picture));
        ExpectReadAsLibpngReadsIt(b);
    }
    std::vector<std::uint16_t> samples(1000 * 600);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint16_t(i * 37);
    const std::vector<std::uint8_t> grey = EncodeGreyPng(samples.data(), 1000, 600, 16);
    EXPECT_EQ(RouteOf(grey), TPngRoute::Pieces);
    ExpectReadAsLibpngReadsIt(grey);
}
