// Decoding a 24-megapixel photo-like picture (BenchPictures.h) from TIFF, ours on every core
// against libtiff's TIFFReadRGBAImage on one, side by side in one run, for each file:
// - deflate strips with the horizontal predictor, as our writer writes them;
// - LZW with the predictor and without, as `tiffcp -c lzw:2` and `-c lzw` write them (tiffcp
//   from libtiff-tools; strips of libtiff's default size, about 8 KB);
// - LZW with the predictor in tiles of 256 x 256 (`tiffcp -t`).
// Both read from memory; ours includes the conversion to 24-bit pixels over white, libtiff's
// ends with its RGBA raster. A row for ours on one thread shows what the cores bring.
// Plain main; run it as
//   build/bench/bench_tiff [width height] [runs]
#include "BenchPictures.h"
#include "Parallel.h"
#include "SideBySide.h"
#include "Tiff.h"

#include <QTemporaryDir>

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file in memory for libtiff, read through its mapping as ours is.
struct TMemoryFile {
    const std::vector<std::uint8_t>* Bytes;
    toff_t At = 0;
};
tmsize_t Read(thandle_t h, void* buffer, tmsize_t n)
{
    auto& f = *static_cast<TMemoryFile*>(h);
    const toff_t size = f.Bytes->size();
    const toff_t count = f.At >= size ? 0 : std::min<toff_t>(toff_t(n), size - f.At);
    std::memcpy(buffer, f.Bytes->data() + f.At, count);
    f.At += count;
    return tmsize_t(count);
}
tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
toff_t Seek(thandle_t h, toff_t offset, int whence)
{
    auto& f = *static_cast<TMemoryFile*>(h);
    f.At = (whence == SEEK_CUR ? f.At : whence == SEEK_END ? f.Bytes->size() : 0) + offset;
    return f.At;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<TMemoryFile*>(h)->Bytes->size(); }
int Map(thandle_t h, void** base, toff_t* size)
{
    auto& f = *static_cast<TMemoryFile*>(h);
    *base = const_cast<std::uint8_t*>(f.Bytes->data());
    *size = f.Bytes->size();
    return 1;
}
void Unmap(thandle_t, void*, toff_t) {}

void LibtiffRgba(const std::vector<std::uint8_t>& bytes)
{
    TMemoryFile file{&bytes};
    TIFF* tif = TIFFClientOpen("bench", "r", &file, Read, Write, Seek, Close, Size, Map, Unmap);
    if (!tif)
        std::abort();
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
        std::abort();
    TIFFClose(tif);
}

TBitmap Ours(const std::vector<std::uint8_t>& bytes)
{
    TTIFFImage tiff;
    TMemoryStream stream;
    stream.Write(bytes.data(), bytes.size());
    stream.SetPosition(0);
    tiff.LoadFromStream(stream);
    TBitmap b;
    b.Assign(tiff);
    return b;
}

bool SameRows(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchSize size = BenchSize(argc, argv);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QTemporaryDir dir;
    const std::string tmp = dir.path().toStdString();
    const TBitmap photo = Photo(size.Width, size.Height);
    std::printf("TIFF decode of a %dx%d photo (%.1f MP), %u threads, median and best of %d runs, load %s\n", size.Width,
                size.Height, double(size.Width) * size.Height / 1e6, AvailableCores(), runs,
                [] {
                    static char load[64] = {};
                    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
                        if (!std::fgets(load, sizeof load, f))
                            load[0] = 0;
                        std::fclose(f);
                    }
                    return load;
                }());
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    {
        TTIFFImage tiff;
        tiff.Assign(photo);
        TMemoryStream stream;
        tiff.SaveToStream(stream);
        std::vector<std::uint8_t> ours(stream.Memory(), stream.Memory() + stream.Size());
        std::ofstream(tmp + "/ours.tif", std::ios::binary).write(reinterpret_cast<const char*>(ours.data()),
                                                                  std::streamsize(ours.size()));
        files.emplace_back("deflate + predictor, our strips", std::move(ours));
    }
    const struct {
        const char* Name;
        const char* Options;
    } tiffcp[] = {
        {"LZW + predictor, tiffcp strips", "-c lzw:2"},
        {"LZW, tiffcp strips", "-c lzw"},
        {"LZW + predictor, tiffcp 256x256 tiles", "-c lzw:2 -t -w 256 -l 256"},
    };
    for (const auto& t : tiffcp) {
        const std::string out = tmp + "/" + std::to_string(files.size()) + ".tif";
        if (RunCommand("tiffcp " + std::string(t.Options) + " '" + tmp + "/ours.tif' '" + out + "' 2>/dev/null") != 0) {
            std::printf("  %s: tiffcp failed (libtiff-tools installed?), left out\n", t.Name);
            continue;
        }
        files.emplace_back(t.Name, ReadBytes(out));
    }
    TSideBySide table("libtiff RGBA, 1 core", "ours");
    TSideBySide cores("ours, 1 thread", "ours");
    for (const auto& [name, bytes] : files) {
        if (!SameRows(Ours(bytes), photo)) {
            std::printf("  %s: ours does not give the photo back\n", name.c_str());
            return 1;
        }
        const std::string row = name + " (" + std::to_string(bytes.size() / 1000000) + " MB)";
        // Turn about, so that both meet the same moments of the machine.
        for (int i = 0; i < runs; ++i) {
            table.Record(row, "libtiff RGBA, 1 core", TSideBySide::Ms([&] { LibtiffRgba(bytes); }));
            const double all = TSideBySide::Ms([&] { Ours(bytes); });
            table.Record(row, "ours", all);
            cores.Record(row, "ours", all);
            SetScanThreads(1);
            cores.Record(row, "ours, 1 thread", TSideBySide::Ms([&] { Ours(bytes); }));
            SetScanThreads(0);
        }
    }
    table.Print("TIFF decode, ms");
    cores.Print("TIFF decode, ms");
    return 0;
}
