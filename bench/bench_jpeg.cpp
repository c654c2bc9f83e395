// JPEG decoding and encoding of a 24-megapixel photo on all cores, against libjpeg-turbo's own
// tools (package libjpeg-turbo-progs), all in one run:
// - decode of a file with a restart marker at every MCU row (the file our writer makes)
//   against djpeg on the same file (goal: at least 4 times as fast);
// - encode at quality 90 against `cjpeg -quality 90` of the same pixels (goal: at least 4
//   times as fast);
// - decode of a file without restart markers (cjpeg's) against djpeg, and what djpeg's faster
//   options (`-dct fast`, `-nosmooth`) would save there; both change pixels, so we keep the
//   defaults.
// Ours is timed on all cores and on one, the best of several runs each. The tools' times include starting the process and
// reading the file; ours reads the file too. Plain main; run it from the repository's top
// folder as
//   build/bench/bench_jpeg [width height]
#include "BenchPictures.h"
#include "Jpeg.h"
#include "Parallel.h"

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

double Megabytes(const std::string& file) { return double(std::filesystem::file_size(file)) / 1e6; }

double DecodeFile(const std::string& file)
{
    return Best(9, [&] {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(QString::fromStdString(file));
    });
}

double Tool(const std::string& command) { return Best(5, [&] { RunCommand(command); }); }

// Ours on all cores and on one, against a tool's time.
void Against(const char* what, double all, double one, const char* tool, double theirs)
{
    BenchLine((std::string("ours, ") + what + ", all cores").c_str(), all);
    BenchLine((std::string("ours, ") + what + ", one core").c_str(), one);
    BenchLine(tool, theirs);
    std::printf("  %s / ours = %.2f on all cores, %.2f on one\n", tool, theirs / all, theirs / one);
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchSize size = BenchSize(argc, argv);
    if (RunCommand("command -v djpeg cjpeg > /dev/null") != 0) {
        std::printf("djpeg and cjpeg are needed (package libjpeg-turbo-progs; scripts/bench installs it)\n");
        return 1;
    }
    QTemporaryDir dir;
    const std::string tmp = dir.path().toStdString();
    std::printf("Photo of %dx%d (%.1f MP) on %u cores, best of several runs\n", size.Width, size.Height,
                double(size.Width) * size.Height / 1e6, ScanThreads());
    const TBitmap photo = Photo(size.Width, size.Height);
    const std::string ppm = tmp + "/photo.ppm", ours = tmp + "/ours.jpg", plain = tmp + "/plain.jpg";
    WritePpm(photo, ppm);

    // ---- Encode ----
    TMemoryStream written;
    const auto encode = [&] {
        TJPEGImage jpeg;
        jpeg.Assign(photo);
        written.Clear();
        jpeg.SaveToStream(written);
    };
    const double encodeAll = Best(9, encode);
    SetScanThreads(1);
    const double encodeOne = Best(5, encode);
    SetScanThreads(0);
    written.SaveToFile(QString::fromStdString(ours));
    RunCommand("cjpeg -quality 90 -outfile '" + plain + "' '" + ppm + "'");
    std::printf("JPEG encode at quality %d (ours %.2f MB with restart markers, cjpeg's %.2f MB)\n",
                TJPEGImage::kSaveQuality, Megabytes(ours), Megabytes(plain));
    Against("bitmap to memory", encodeAll, encodeOne, "cjpeg -quality 90, PPM to /dev/null",
            Tool("cjpeg -quality 90 -outfile /dev/null '" + ppm + "'"));
    std::printf("  (goal: at least 4 on all cores)\n");

    // ---- Decode of the file with restart markers ----
    const double restartsAll = DecodeFile(ours);
    SetScanThreads(1);
    const double restartsOne = DecodeFile(ours);
    SetScanThreads(0);
    std::printf("JPEG decode of the file with a restart marker at every MCU row\n");
    Against("file to bitmap", restartsAll, restartsOne, "djpeg, file to /dev/null",
            Tool("djpeg -outfile /dev/null '" + ours + "'"));
    std::printf("  (goal: at least 4 on all cores)\n");

    // ---- Decode of the file without restart markers: one core either way ----
    std::printf("JPEG decode of cjpeg's file, without restart markers\n");
    const double plainOurs = DecodeFile(plain);
    const double djpeg = Tool("djpeg -outfile /dev/null '" + plain + "'");
    BenchLine("ours, file to bitmap", plainOurs);
    BenchLine("djpeg, file to /dev/null", djpeg);
    std::printf("  djpeg / ours = %.2f\n", djpeg / plainOurs);
    BenchLine("djpeg -dct fast (other pixels)", Tool("djpeg -dct fast -outfile /dev/null '" + plain + "'"));
    BenchLine("djpeg -nosmooth (other pixels)", Tool("djpeg -nosmooth -outfile /dev/null '" + plain + "'"));
    BenchLine("djpeg -dct fast -nosmooth (other pixels)",
              Tool("djpeg -dct fast -nosmooth -outfile /dev/null '" + plain + "'"));
    return 0;
}
