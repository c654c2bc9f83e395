// Seeding many clusters: `parvalo-batch cluster --clusters 256 --tolerance 0 --seed-time 1000`
// on a 24-megapixel photo-like picture and on a grey picture of 191 common levels and 21
// levels held by one pixel each, the whole process timed (reading the BMP, seeding, the
// passes, writing the result), and seeding alone in this process. Plain main; run it as
//   build/bench/bench_seeding [--keep DIR] [path/to/parvalo-batch] [width] [height]
// (the default parvalo-batch is the one built beside this program; --keep writes the pictures
// into DIR and leaves them there, so that the commands printed can be run again by hand).
#include "../tests/support/SeedingPicture.h"
#include "BenchImages.h"
#include "ClusteringRun.h"
#include "Forms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Runs the command, shows what it printed with its time, and returns the seconds it took.
double RunTimed(const std::string& command)
{
    QElapsedTimer timer;
    timer.start();
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        if (pclose(p) != 0)
            out += "(failed)\n";
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("$ %s\n%s  whole process: %.2f s\n", command.c_str(), out.c_str(), seconds);
    std::fflush(stdout);
    return seconds;
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QStringList args = app.arguments();
    QString keep;
    if (args.size() >= 3 && args[1] == QLatin1String("--keep")) {
        keep = args[2];
        args.remove(1, 2);
    }
    const QString batch = args.size() > 1 ? args[1]
                                          : QFileInfo(QCoreApplication::applicationDirPath() + "/../batch/parvalo-batch")
                                                .canonicalFilePath();
    const int width = args.size() > 2 ? args[2].toInt() : 6000;
    const int height = args.size() > 3 ? args[3].toInt() : 4000;

    QTemporaryDir temporary;
    const QDir dir(keep.isEmpty() ? temporary.path() : keep);
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    struct {
        const char* Name;
        TBitmap Picture;
    } pictures[] = {
        {"photo.bmp", PhotoLike(width, height)},
        {"rare-values.bmp", RareValuesPicture(width, height)},
    };
    std::printf("%d x %d (%.1f MP), 256 clusters, tolerance 0, luminosity, seed time 1000\n", width, height,
                double(width) * height / 1e6);
    ClusteringClock = [] { return std::time_t(1000); };
    for (const auto& p : pictures) {
        const QString in = dir.filePath(QString::fromLatin1(p.Name));
        p.Picture.SaveToFile(in);
        // Seeding in this process, best of three, with the time this thread ran: the
        // machine's other work shows less in that.
        double wall = 1e9, cpu = 1e9;
        std::size_t seeded = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            TClusteringRun run(p.Picture, 256, 0, TChannel::chLuminosity);
            const double cpu0 = ThreadSeconds();
            QElapsedTimer timer;
            timer.start();
            run.SeedClusters();
            wall = std::min(wall, timer.nsecsElapsed() / 1e9);
            cpu = std::min(cpu, ThreadSeconds() - cpu0);
            seeded = run.SeededClusters();
        }
        std::printf("%s: seeding in this process %.3f s (this thread ran %.3f s), %zu clusters seeded\n", p.Name, wall,
                    cpu, seeded);
        RunTimed(batch.toStdString() + " cluster --clusters 256 --tolerance 0 --seed-time 1000 " + in.toStdString() +
                 " " + dir.filePath(QStringLiteral("out-") + QString::fromLatin1(p.Name)).toStdString());
    }
    return 0;
}
