// Decoding and encoding JPEG and GIF on 24-megapixel pictures, against the tools that set
// the goals, all in one run:
// - JPEG decode against libjpeg-turbo's djpeg on the same file (goal: within 1.3 times);
// - GIF encode of a picture of 10 colours against its decode (goal: under twice);
// - GIF encode of a photo against Pillow's quantize(256) plus save (goal: 10 times faster).
// Plain main; run it as
//   build/bench/bench_formats [width height] [--no-pillow]
// The pictures are those of BenchPictures.h; the 10-colour one is the photo's luminosity cut
// into ten bands, as a segmentation leaves it.
#include "BenchPictures.h"
#include "Gif.h"
#include "Jpeg.h"
#include "Picture.h"

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    const TBenchSize size = BenchSize(argc, argv);
    const int w = size.Width, h = size.Height;
    const bool pillow = size.Pillow;
    QTemporaryDir dir;
    const std::string tmp = dir.path().toStdString();
    std::printf("Pictures of %dx%d (%.1f MP), best of several runs\n", w, h, double(w) * h / 1e6);
    const TBitmap photo = Photo(w, h);
    const TBitmap bands = Bands(photo, 10);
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
    const double djpeg = Best(5, [&] { RunCommand("djpeg -outfile /dev/null '" + jpg + "'"); });
    BenchLine("decode, file to bitmap", ours);
    BenchLine("djpeg, file to /dev/null (PPM)", djpeg);
    std::printf("  decode / djpeg = %.2f (goal: at most 1.3)\n", ours / djpeg);
    const double enc = Best(3, [&] {
        TJPEGImage j;
        j.Assign(photo);
        TMemoryStream s;
        j.SaveToStream(s);
    });
    const double cjpeg = Best(3, [&] { RunCommand("cjpeg -quality 90 -outfile /dev/null '" + ppm + "'"); });
    BenchLine("encode, bitmap to memory", enc);
    BenchLine("cjpeg -quality 90, PPM file to /dev/null", cjpeg);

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
    BenchLine("encode, 24-bit bitmap to memory", gifEnc);
    BenchLine("decode, memory to bitmap", gifDec);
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
    BenchLine("encode with median cut to 256 colours", photoEnc);
    if (pillow) {
        const std::string script = (std::filesystem::path(__FILE__).parent_path() / "pillow_gif.py").string();
        const std::string out = tmp + "/seconds.txt";
        if (RunCommand("/usr/bin/python3 '" + script + "' '" + ppm + "' '" + tmp + "/pillow.gif' > '" + out + "'") == 0) {
            double pil = 0;
            if (std::FILE* f = std::fopen(out.c_str(), "r")) {
                if (std::fscanf(f, "%lf", &pil) != 1)
                    pil = 0;
                std::fclose(f);
            }
            BenchLine("Pillow quantize(256) + save", pil);
            std::printf("  Pillow / ours = %.1f (goal: at least 10)\n", pil / photoEnc);
        } else {
            std::printf("  Pillow could not be run (/usr/bin/python3 with PIL)\n");
        }
    }
    return 0;
}
