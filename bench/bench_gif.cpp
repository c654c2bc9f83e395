// Our LZW compressor (GifLzwEncode) against giflib's own (EGifPutLine, row by row), each
// writing a whole GIF file to memory through giflib from the same palette indices: the 24 MP
// photo reduced to 256 colours, and the photo segmented into 10 bands of luminosity, each
// holding a tenth of the pixels. The reduction is made once, before the clock starts; both files are decoded and must
// give back the indices. The table at the end gives the times side by side and the sizes.
//
//   build/bench/bench_gif [--benchmark_repetitions=5] [--benchmark_enable_random_interleaving=true]
#include "Banding.h"
#include "BenchPictures.h"
#include "ColourReduction.h"
#include "Gif.h"
#include "GifLzw.h"
#include "SideBySide.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int Append(GifFileType* gif, const GifByteType* data, int count)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// The file's structure as the program writes it: a global table of a power of two colours, one
// frame covering the screen, not interlaced; its data compressed by us or by giflib.
std::vector<std::uint8_t> WriteGif(const TIndexedImage& image, bool ours)
{
    int size = 2;
    while (size < int(image.Colours.size()))
        size *= 2;
    std::vector<GifColorType> entries(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < image.Colours.size(); ++i)
        entries[i] = {GifByteType(GetRValue(image.Colours[i])), GifByteType(GetGValue(image.Colours[i])),
                      GifByteType(GetBValue(image.Colours[i]))};
    const std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(size, entries.data()),
                                                                         GifFreeMapObject);
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Append, &error);
    Check(gif, "EGifOpen");
    Check(EGifPutScreenDesc(gif, image.Width, image.Height, map->BitsPerPixel, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.Width, image.Height, false, nullptr) == GIF_OK,
          "descriptors");
    if (ours) {
        const int codeSize = std::max(2, map->BitsPerPixel);
        const std::vector<std::uint8_t> blocks = GifLzwEncode(image.Indices.data(), image.Indices.size(), codeSize);
        for (std::size_t at = 0; at < blocks.size(); at += 1u + blocks[at])
            Check((at == 0 ? EGifPutCode(gif, codeSize, blocks.data()) : EGifPutCodeNext(gif, blocks.data() + at)) ==
                      GIF_OK,
                  "EGifPutCode");
        Check(EGifPutCodeNext(gif, nullptr) == GIF_OK, "EGifPutCodeNext");
    } else {
        // giflib masks each line in place to the code size, which leaves these indices as they are.
        auto* indices = const_cast<GifPixelType*>(image.Indices.data());
        for (int y = 0; y < image.Height; ++y)
            Check(EGifPutLine(gif, indices + std::size_t(y) * std::size_t(image.Width), image.Width) == GIF_OK,
                  "EGifPutLine");
    }
    Check(EGifCloseFile(gif, &error) == GIF_OK, "EGifCloseFile");
    return out;
}

// The file read back through the program's reader gives the indices again.
bool ReadsBack(const std::vector<std::uint8_t>& file, const TIndexedImage& image)
{
    TMemoryStream stream;
    stream.Write(file.data(), file.size());
    stream.SetPosition(0);
    TGIFImage gif;
    gif.LoadFromStream(stream);
    TBitmap b;
    gif.MoveTo(b);
    if (b.Width() != image.Width || b.Height() != image.Height)
        return false;
    for (int y = 0; y < image.Height; ++y)
        if (std::memcmp(b.ScanLine(y), image.Indices.data() + std::size_t(y) * std::size_t(image.Width),
                        std::size_t(image.Width)) != 0)
            return false;
    return true;
}

// The photo recoloured by 10 bands of luminosity that split its pixels evenly.
TBitmap TenBands(const TBitmap& photo)
{
    TBitmap bands = photo;
    const THistogram histogram(&bands, TChannel::chLuminosity);
    const double pixels = double(photo.Width()) * photo.Height();
    std::vector<unsigned int> thresholds = {0};
    double below = 0;
    for (unsigned v = 0; v < 256 && thresholds.size() < 10; ++v) {
        below += histogram.Counts[v];
        if (below >= pixels * double(thresholds.size()) / 10)
            thresholds.push_back(v + 1);
    }
    thresholds.push_back(256);
    RecolorByBands(bands, thresholds, TChannel::chLuminosity, [](int) { return true; });
    return bands;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const TBenchSize size;
    const TBitmap photo = Photo(size.Width, size.Height);
    const struct {
        std::string Name;
        TIndexedImage Image;
    } pictures[] = {{"photo, 256 colours", ToIndexed(photo)}, {"10 bands", ToIndexed(TenBands(photo))}};
    TSideBySide figures("ours", "giflib");
    for (const auto& picture : pictures) {
        const TIndexedImage& image = picture.Image;
        const std::vector<std::uint8_t> ours = WriteGif(image, true), theirs = WriteGif(image, false);
        const bool same = ours == theirs;
        if (!ReadsBack(ours, image) || !ReadsBack(theirs, image)) {
            std::printf("%s: a file does not read back as its indices\n", picture.Name.c_str());
            return 1;
        }
        char note[160];
        std::snprintf(note, sizeof note, "%zu colours, ours %.3f MB, giflib %.3f MB%s", image.Colours.size(),
                      double(ours.size()) / 1e6, double(theirs.size()) / 1e6, same ? ", the same bytes" : "");
        const std::string row = "GIF of the " + picture.Name;
        figures.Note(row, note);
        figures.Register(row, [&image](const std::string& way, benchmark::State& state) {
            std::size_t bytes = 0;
            const double ms = TSideBySide::Ms([&] { bytes = WriteGif(image, way == "ours").size(); });
            state.counters["MB"] = double(bytes) / 1e6;
            return ms;
        });
    }
    std::printf("%d x %d pictures\n", size.Width, size.Height);
    benchmark::RunSpecifiedBenchmarks();
    figures.Print("24 MP, ms");
    benchmark::Shutdown();
    return 0;
}
