// Reading and writing a 24-megapixel 24-bit BMP, and reading all its pixels through the
// canvas row by row and column by column, each beside a memcpy of the same number of
// bytes and the file system's own write and read of them, in the same run.
//
//   bench_bmp [FILE]      (default /tmp/parvalo-bench.bmp; the file is removed at the end)
//
// Every figure is the median of several runs. Goals: BMP write within 1.5 x (memcpy +
// plain write), BMP read within 1.5 x (memcpy + plain read), row-by-row Pixels within
// 3 x memcpy. Reading from memory (the DIB decoder's own path) is shown beside memcpy.
#include "Graphics.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 7;

double MedianMs(const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void PlainWrite(const char* path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0)
        std::perror("plain write");
}

void PlainRead(const char* path, std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path, O_RDONLY);
    std::size_t got = 0;
    while (fd >= 0 && got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    if (fd < 0 || got != bytes.size())
        std::perror("plain read");
    ::close(fd);
}

void Report(const char* what, double ms, double baseline, double goal)
{
    std::printf("%-34s %8.1f ms   %5.2f x baseline (goal %.1f x) %s\n", what, ms, ms / baseline, goal,
                ms <= goal * baseline ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/parvalo-bench.bmp");
    const QByteArray path = QFile::encodeName(file);
    const QByteArray plainPath = path + ".plain";

    TBitmap bitmap(kWidth, kHeight, TPixelFormat::pf24bit);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::ptrdiff_t i = 0; i < bitmap.Stride(); ++i)
            row[i] = std::uint8_t(i * 7 + y);
    }
    const std::size_t bytes = std::size_t(bitmap.Stride()) * kHeight;
    std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
    std::printf("%d x %d pixels, 24-bit, %.1f MB; median of %d runs\n\n", kWidth, kHeight, bytes / 1e6, kRuns);

    const double copy = MedianMs([&] { std::memcpy(b.data(), a.data(), bytes); });
    const double write = MedianMs([&] { PlainWrite(plainPath.constData(), a); });
    const double read = MedianMs([&] { PlainRead(plainPath.constData(), b); });
    std::printf("%-34s %8.1f ms\n%-34s %8.1f ms\n%-34s %8.1f ms\n\n", "memcpy", copy, "plain file write", write,
                "plain file read", read);

    const double bmpWrite = MedianMs([&] { bitmap.SaveToFile(file); });
    TBitmap loaded;
    const double bmpRead = MedianMs([&] { loaded.LoadFromFile(file); });
    for (int y = 0; y < kHeight; ++y)
        if (loaded.Width() != kWidth || std::memcmp(loaded.ScanLine(y), bitmap.ScanLine(y), std::size_t(bitmap.Stride())) != 0) {
            std::printf("the file read back differs from the bitmap written\n");
            return 1;
        }
    Report("BMP write (SaveToFile)", bmpWrite, copy + write, 1.5);
    Report("BMP read (LoadFromFile)", bmpRead, copy + read, 1.5);
    // The same file decoded from memory, as pictures inside other files and piped input are.
    TMemoryStream stream;
    stream.LoadFromFile(file);
    const double streamRead = MedianMs([&] {
        stream.SetPosition(0);
        loaded.LoadFromStream(stream);
    });
    std::printf("%-34s %8.1f ms   %5.2f x memcpy\n", "BMP read (LoadFromStream)", streamRead, streamRead / copy);

    const TBitmapCanvas& canvas = *loaded.Canvas();
    volatile TColor sink = 0;
    const double rows = MedianMs([&] {
        TColor sum = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                sum += canvas.Pixels(x, y);
        sink = sum;
    });
    const double columns = MedianMs([&] {
        TColor sum = 0;
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                sum += canvas.Pixels(x, y);
        sink = sum;
    });
    Report("Pixels, row by row", rows, copy, 3.0);
    std::printf("%-34s %8.1f ms   %5.2f x memcpy\n", "Pixels, column by column", columns, columns / copy);
    (void)sink;

    std::remove(path.constData());
    std::remove(plainPath.constData());
    return 0;
}
