// Encoding a 24-megapixel photo-like picture (BenchImages.h) as lossless WebP and as TIFF,
// time and size, beside the tools that set the goals (WebP also for the textured photo of
// BenchPictures.h):
// - WebP against cwebp -lossless at its default (method 4, quality 75) and at -z 0, the
//   setting we write with (goal: at most 3 s, at most 1.2 times cwebp's default size);
// - TIFF against libtiff's own deflate of the same rows and predictor, through
//   TIFFWriteScanline, and tiffcp -c zip:2 from an uncompressed copy (goal: at most 0.5 s).
// Plain main; run it as
//   build/bench/bench_save [width height]
// cwebp comes from Debian's webp package, tiffcp from libtiff-tools (scripts/bench installs
// both); their figures include reading the input file and writing the output.
#include "BenchImages.h"
#include "BenchPictures.h"
#include "Parallel.h"
#include "PixelRows.h"
#include "Tiff.h"
#include "Webp.h"

#include <QTemporaryDir>

#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double Megabytes(const std::string& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : double(size) / 1e6;
}

bool Have(const char* tool) { return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

// The picture as libtiff writes it itself: RGB rows through TIFFWriteScanline, deflate at
// libtiff's default level with the horizontal predictor, or uncompressed; strips of the size
// ours has.
void WriteWithLibtiff(const TBitmap& b, const std::string& file, bool compressed)
{
    TIFF* t = TIFFOpen(file.c_str(), "w");
    const std::size_t rowBytes = std::size_t(b.Width()) * 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(b.Width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(b.Height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compressed ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (compressed)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(std::max<std::size_t>(1, (std::size_t(1) << 18) / rowBytes)));
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < b.Height(); ++y) {
        BgrToRgb(b.ScanLine(y), row.data(), b.Width());
        TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(t);
}

template <class TImage> double Encode(const TBitmap& picture, int runs, TMemoryStream& out)
{
    return Best(runs, [&] {
        TImage image;
        image.Assign(picture);
        out.Clear();
        image.SaveToStream(out);
    });
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchSize size = BenchSize(argc, argv);
    QTemporaryDir dir;
    const std::string tmp = dir.path().toStdString();
    std::printf("A photo-like picture of %dx%d (%.1f MP) on %u threads, best of several runs\n", size.Width,
                size.Height, double(size.Width) * size.Height / 1e6, ScanThreads());
    const TBitmap photo = PhotoLike(size.Width, size.Height);
    const std::string ppm = tmp + "/photo.ppm";
    WritePpm(photo, ppm);

    // ---- WebP ----
    // The photo-like picture has the same grain in its three channels, which libwebp's colour
    // cache (off at method 0) takes in; the textured photo of BenchPictures.h has grain of its
    // own in each channel, as a camera's sensor gives it.
    const TBitmap textured = Photo(size.Width, size.Height);
    const std::string texturedPpm = tmp + "/textured.ppm";
    WritePpm(textured, texturedPpm);
    const bool cwebp = Have("cwebp");
    const struct {
        const char* Name;
        const TBitmap& Picture;
        const std::string& Ppm;
    } webpCases[] = {{"the photo-like picture", photo, ppm}, {"the textured photo", textured, texturedPpm}};
    for (const auto& c : webpCases) {
        TMemoryStream webp;
        const double ours = Encode<TWebPImage>(c.Picture, 2, webp);
        const double ourSize = double(webp.Size()) / 1e6;
        std::printf("WebP, lossless, %s\n", c.Name);
        BenchLine("ours (method 0), bitmap to memory", ours, ourSize);
        if (!cwebp) {
            std::printf("  cwebp is not installed (Debian package webp): no comparison\n");
            continue;
        }
        const std::string fast = tmp + "/fast.webp", standard = tmp + "/default.webp";
        const double z0 = Best(2, [&] { RunCommand("cwebp -quiet -z 0 '" + c.Ppm + "' -o '" + fast + "'"); });
        const double lossless =
            Seconds([&] { RunCommand("cwebp -quiet -lossless '" + c.Ppm + "' -o '" + standard + "'"); });
        BenchLine("cwebp -z 0, PPM file to file", z0, Megabytes(fast));
        BenchLine("cwebp -lossless (its default), file to file", lossless, Megabytes(standard));
        std::printf("  ours: %.2f s (goal: at most 3), %.2f times the size of cwebp -lossless (goal: at most 1.2)\n",
                    ours, ourSize / Megabytes(standard));
    }

    // ---- TIFF ----
    TMemoryStream tiff;
    const double tiffOurs = Encode<TTIFFImage>(photo, 5, tiff);
    const std::string scanlines = tmp + "/scanlines.tif", plain = tmp + "/plain.tif", copied = tmp + "/tiffcp.tif";
    const double libtiff = Best(2, [&] { WriteWithLibtiff(photo, scanlines, true); });
    std::printf("TIFF, deflate with the horizontal predictor\n");
    BenchLine("ours, every core, bitmap to memory", tiffOurs, double(tiff.Size()) / 1e6);
    BenchLine("libtiff's own, TIFFWriteScanline to a file", libtiff, Megabytes(scanlines));
    if (Have("tiffcp")) {
        WriteWithLibtiff(photo, plain, false);
        const double tiffcp = Best(2, [&] { RunCommand("tiffcp -c zip:2 '" + plain + "' '" + copied + "'"); });
        BenchLine("tiffcp -c zip:2, uncompressed file to file", tiffcp, Megabytes(copied));
    } else {
        std::printf("  tiffcp is not installed (Debian package libtiff-tools)\n");
    }
    std::printf("  ours: %.3f s (goal: at most 0.5), %.1f times as fast as libtiff's own\n", tiffOurs, libtiff / tiffOurs);
    return 0;
}
