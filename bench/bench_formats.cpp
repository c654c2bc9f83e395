// Decoding and encoding JPEG and GIF on 24-megapixel pictures, against the tools that set
// the goals, all in one run:
// - JPEG decode against libjpeg-turbo's djpeg on the same file (goal: within 1.3 times);
// - GIF encode of a picture of 10 colours against its decode (goal: under twice);
// - GIF encode of a photo against Pillow's quantize(256) plus save (goal: 10 times faster).
// Plain main; run it as
//   build/bench/bench_formats [width height] [--no-pillow]
// The photo is synthetic: smooth light, texture at several scales and sensor-like noise, so
// that it compresses like a photograph; the 10-colour picture is its luminosity cut into ten
// bands, as a segmentation leaves it.
#include "Gif.h"
#include "Jpeg.h"
#include "Picture.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Best(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(f));
    return best;
}

std::uint32_t Hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

// Value noise: a random grid of cell size `cell`, bilinearly interpolated, in [0, 1).
double Noise(int x, int y, int cell, std::uint32_t seed)
{
    const int gx = x / cell, gy = y / cell;
    const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    auto v = [&](int i, int j) { return double(Hash(std::uint32_t(i * 73856093) ^ std::uint32_t(j * 19349663) ^ seed) & 0xFFFF) / 65536.0; };
    const double a = v(gx, gy) + (v(gx + 1, gy) - v(gx, gy)) * fx;
    const double b = v(gx, gy + 1) + (v(gx + 1, gy + 1) - v(gx, gy + 1)) * fx;
    return a + (b - a) * fy;
}

TBitmap Photo(int w, int h)
{
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const double light = 0.35 + 0.4 * double(x) / w + 0.2 * std::sin(double(y) / h * 3.1);
            double c[3];
            for (int k = 0; k < 3; ++k) {
                const double t = 0.45 * Noise(x, y, 400, 11u + unsigned(k)) + 0.3 * Noise(x, y, 60, 23u + unsigned(k)) +
                                 0.25 * Noise(x, y, 3, 37u + unsigned(k));
                const double grain = double(Hash(std::uint32_t(y * w + x) * 3u + unsigned(k)) % 17) - 8.0;
                c[k] = std::clamp(255.0 * light * (0.4 + 0.9 * t) + grain, 0.0, 255.0);
            }
            row[3 * x] = std::uint8_t(c[2]);
            row[3 * x + 1] = std::uint8_t(c[1]);
            row[3 * x + 2] = std::uint8_t(c[0]);
        }
    }
    return b;
}

TBitmap TenBands(const TBitmap& photo)
{
    const TColor colours[10] = {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray, clSilver, clWhite};
    TBitmap b(photo.Width(), photo.Height());
    for (int y = 0; y < photo.Height(); ++y)
        for (int x = 0; x < photo.Width(); ++x) {
            const TColor c = photo.GetPixel(x, y);
            const unsigned lum = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
            b.SetPixel(x, y, colours[std::min(9u, lum / 26)]);
        }
    return b;
}

void WritePpm(const TBitmap& b, const std::string& file)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
    std::vector<std::uint8_t> row(std::size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            row[3 * std::size_t(x)] = p[3 * x + 2];
            row[3 * std::size_t(x) + 1] = p[3 * x + 1];
            row[3 * std::size_t(x) + 2] = p[3 * x];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

void Line(const char* what, double seconds, const char* note = "")
{
    std::printf("  %-44s %8.3f s %s\n", what, seconds, note);
}

} // namespace

int main(int argc, char** argv)
{
    int w = 6000, h = 4000;
    bool pillow = true;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pillow") == 0)
            pillow = false;
        else
            numbers.push_back(argv[i]);
    }
    if (numbers.size() == 2) {
        w = std::atoi(numbers[0].c_str());
        h = std::atoi(numbers[1].c_str());
    }
    QTemporaryDir dir;
    const std::string tmp = dir.path().toStdString();
    std::printf("Pictures of %dx%d (%.1f MP), best of several runs\n", w, h, double(w) * h / 1e6);
    const TBitmap photo = Photo(w, h);
    const TBitmap bands = TenBands(photo);
    const std::string ppm = tmp + "/photo.ppm";
    WritePpm(photo, ppm);

    // ---- JPEG ----
    const std::string jpg = tmp + "/photo.jpg";
    WriteImage(photo, QString::fromStdString(jpg), TSaveFormat::sfJpeg);
    std::printf("JPEG (%.1f MB at quality %d)\n", double(std::filesystem::file_size(jpg)) / 1e6, TJPEGImage::kSaveQuality);
    const double ours = Best(5, [&] {
        TJPEGImage j;
        j.LoadFromFile(QString::fromStdString(jpg));
    });
    const double djpeg = Best(5, [&] { Run("djpeg -outfile /dev/null '" + jpg + "'"); });
    Line("decode, file to bitmap", ours);
    Line("djpeg, file to /dev/null (PPM)", djpeg);
    std::printf("  decode / djpeg = %.2f (goal: at most 1.3)\n", ours / djpeg);
    const double enc = Best(3, [&] {
        TJPEGImage j;
        j.Assign(photo);
        TMemoryStream s;
        j.SaveToStream(s);
    });
    const double cjpeg = Best(3, [&] { Run("cjpeg -quality 90 -outfile /dev/null '" + ppm + "'"); });
    Line("encode, bitmap to memory", enc);
    Line("cjpeg -quality 90, PPM file to /dev/null", cjpeg);

    // ---- GIF of ten colours ----
    TMemoryStream bandsGif;
    const double gifEnc = Best(3, [&] {
        TGIFImage g;
        g.Assign(bands);
        bandsGif.Clear();
        g.SaveToStream(bandsGif);
    });
    const double gifDec = Best(3, [&] {
        TGIFImage g;
        bandsGif.SetPosition(0);
        g.LoadFromStream(bandsGif);
    });
    std::printf("GIF of 10 colours (%.1f MB)\n", double(bandsGif.Size()) / 1e6);
    Line("encode, 24-bit bitmap to memory", gifEnc);
    Line("decode, memory to bitmap", gifDec);
    std::printf("  encode / decode = %.2f (goal: under 2)\n", gifEnc / gifDec);

    // ---- GIF of a photo ----
    TMemoryStream photoGif;
    const double photoEnc = Best(2, [&] {
        TGIFImage g;
        g.Assign(photo);
        photoGif.Clear();
        g.SaveToStream(photoGif);
    });
    std::printf("GIF of the photo (%.1f MB)\n", double(photoGif.Size()) / 1e6);
    Line("encode with median cut to 256 colours", photoEnc);
    if (pillow) {
        const std::string script = (std::filesystem::path(__FILE__).parent_path() / "pillow_gif.py").string();
        const std::string out = tmp + "/seconds.txt";
        if (Run("/usr/bin/python3 '" + script + "' '" + ppm + "' '" + tmp + "/pillow.gif' > '" + out + "'") == 0) {
            double pil = 0;
            if (std::FILE* f = std::fopen(out.c_str(), "r")) {
                if (std::fscanf(f, "%lf", &pil) != 1)
                    pil = 0;
                std::fclose(f);
            }
            Line("Pillow quantize(256) + save", pil);
            std::printf("  Pillow / ours = %.1f (goal: at least 10)\n", pil / photoEnc);
        } else {
            std::printf("  Pillow could not be run (/usr/bin/python3 with PIL)\n");
        }
    }
    return 0;
}
