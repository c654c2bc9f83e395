// PNG decoding and encoding on 24-megapixel pictures, against the references of the goals,
// all in one run:
// - decode of a photo against libpng's simplified API into a buffer, on one core as libpng is
//   (goal: at least 1.8 times as fast), and Pillow's Image.open().load() (goal: at least as
//   fast), on the file Pillow writes; then libpng against us on the file we write, in pieces;
// - encode of the photo against Pillow's default save() (goal: at least twice as fast, file at
//   most 10% larger);
// - encode of a 4-colour segmentation result (goal: under 0.3 s).
// Plain main; run it from the repository's top folder as
//   build/bench/bench_png [width height] [--no-pillow]
#include "BenchPictures.h"
#include "Png.h"

#include <png.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// libpng's simplified reading of a whole file into one B,G,R buffer.
void LibpngSimplified(const std::string& file)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        std::abort();
    image.format = PNG_FORMAT_BGR;
    std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr))
        std::abort();
}

// Pillow's seconds for that command of pillow_png.py, or a negative number if it cannot run.
double Pillow(const std::string& tmp, const std::string& args)
{
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "pillow_png.py").string();
    const std::string out = tmp + "/seconds.txt";
    if (RunCommand("/usr/bin/python3 '" + script + "' " + args + " > '" + out + "'") != 0)
        return -1;
    double seconds = -1;
    if (std::FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &seconds) != 1)
            seconds = -1;
        std::fclose(f);
    }
    return seconds;
}

double Megabytes(std::uintmax_t bytes) { return double(bytes) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    const TBenchSize size = BenchSize(argc, argv);
    QTemporaryDir dir;
    const std::string tmp = dir.path().toStdString();
    std::printf("Pictures of %dx%d (%.1f MP), best of several runs\n", size.Width, size.Height,
                double(size.Width) * size.Height / 1e6);
    const TBitmap photo = Photo(size.Width, size.Height);
    const TBitmap bands = Bands(photo, 4);
    const std::string ppm = tmp + "/photo.ppm", pillowPng = tmp + "/pillow.png";
    WritePpm(photo, ppm);

    // ---- Encode ----
    TMemoryStream ours;
    const double encode = Best(3, [&] {
        TPNGImage png;
        png.Assign(photo);
        ours.Clear();
        png.SaveToStream(ours);
    });
    std::printf("PNG encode of the photo\n");
    BenchLine("ours, bitmap to memory", encode, Megabytes(std::uintmax_t(ours.Size())));
    double pillowEncode = -1;
    if (size.Pillow && (pillowEncode = Pillow(tmp, "encode '" + ppm + "' '" + pillowPng + "'")) > 0) {
        const std::uintmax_t theirs = std::filesystem::file_size(pillowPng);
        BenchLine("Pillow save(), image to file", pillowEncode, Megabytes(theirs));
        std::printf("  Pillow / ours = %.2f (goal: at least 2); size ours / Pillow = %.3f (goal: at most 1.10)\n",
                    pillowEncode / encode, double(ours.Size()) / double(theirs));
    }

    TMemoryStream few;
    const double encodeFew = Best(3, [&] {
        TPNGImage png;
        png.Assign(bands);
        few.Clear();
        png.SaveToStream(few);
    });
    std::printf("PNG encode of a 4-colour result\n");
    BenchLine("ours, 24-bit bitmap to memory", encodeFew, Megabytes(std::uintmax_t(few.Size())));
    std::printf("  (goal: under 0.3 s)\n");

    // ---- Decode, of the file Pillow wrote and of ours (in pieces) ----
    const std::string oursFile = tmp + "/ours.png";
    ours.SaveToFile(QString::fromStdString(oursFile));
    auto decode = [&](const char* title, const std::string& file) {
        std::printf("PNG decode of %s (%.1f MB file)\n", title, Megabytes(std::filesystem::file_size(file)));
        const double seconds = Best(5, [&] {
            TPNGImage png;
            png.LoadFromFile(QString::fromStdString(file));
        });
        const double simplified = Best(5, [&] { LibpngSimplified(file); });
        BenchLine("ours, file to bitmap", seconds);
        BenchLine("libpng simplified API, file to buffer (one core)", simplified);
        std::printf("  libpng / ours = %.2f (goal: at least 1.8)\n", simplified / seconds);
        return seconds;
    };
    if (pillowEncode > 0) {
        const double seconds = decode("the photo as Pillow writes it", pillowPng);
        const double pillowDecode = Pillow(tmp, "decode '" + pillowPng + "'");
        if (pillowDecode > 0) {
            BenchLine("Pillow Image.open().load()", pillowDecode);
            std::printf("  Pillow / ours = %.2f (goal: at least 1)\n", pillowDecode / seconds);
        }
    }
    decode("the photo as we write it, in pieces", oursFile);
    if (size.Pillow && pillowEncode <= 0)
        std::printf("  Pillow could not be run (/usr/bin/python3 with PIL)\n");
    return 0;
}
