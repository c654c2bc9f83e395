// The options every parvalo-batch command takes: --threads for the scans, --timings for the
// wall time of each phase.
#include "BatchRun.h"
#include "ScanThreads.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// Checks that --threads changes nothing in the files written and that --timings reports the phases
// on standard error. The fixture writes one scattered picture before each test, and the tests run
// commands on it through RunParvaloBatch. Output files are compared as raw bytes, headers
// included; a file that cannot be opened reads as empty, which the thread test then treats as a
// failure.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BatchThreads : public TBatchFolder {
protected:
    // Wide enough for many strips of columns, of scattered colours.
    void SetUp() override { In = Write("in.bmp", ScatteredImage(301, 67)); }
    QString Out(const QString& name) const { return Dir.filePath(name); }
    QString In;
};

TEST_F(BatchThreads, EveryThreadCountWritesTheSameFile)
{
    // The cluster run has a fixed seed time, as its files could otherwise differ for reasons other
    // than the threads.
    const struct {
        const char* Name;
        QStringList Args;
    } commands[] = {
        {"cluster", {"cluster", "--clusters", "7", "--tolerance", "5", "--seed-time", "3"}},
        {"threshold", {"threshold", "--thresholds", "40,100,101,250", "--channel", "green"}},
    };
    for (const auto& c : commands) {
        QByteArray first;
        for (const char* threads : {"1", "2", "7"}) {
            // Each run writes to its own name, such as cluster-2.bmp, so a file left by an earlier
            // run cannot pass for its result.
            const QString out = Out(QStringLiteral("%1-%2.bmp").arg(QLatin1String(c.Name), QLatin1String(threads)));
            const TBatchResult r = RunParvaloBatch(c.Args + QStringList{"--threads", threads, In, out});
            ASSERT_EQ(r.Status, 0) << c.Name << ": " << r.Err.toStdString();
            const QByteArray bytes = FileBytes(out);
            ASSERT_FALSE(bytes.isEmpty());
            // The run on one thread comes first and becomes the reference for the others.
            if (first.isEmpty())
                first = bytes;
            else
                EXPECT_EQ(bytes, first) << c.Name << " on " << threads << " threads";
        }
    }
}

TEST_F(BatchThreads, TimingsNameEachPhaseOnStandardError)
{
    // The phases are compared in order. Histogram names a write phase although it takes no output
    // file, and convert has no segment phase.
    const struct {
        QStringList Args;
        QStringList Phases;
    } cases[] = {
        {{"cluster", "--clusters", "3", "--seed-time", "3", In, Out(QStringLiteral("c.bmp"))}, {"read", "segment", "write"}},
        {{"threshold", "--thresholds", "128", In, Out(QStringLiteral("t.bmp"))}, {"read", "segment", "write"}},
        {{"histogram", In}, {"read", "segment", "write"}},
        {{"convert", In, Out(QStringLiteral("v.bmp"))}, {"read", "write"}},
    };
    // A lower-case name and a time with exactly one decimal, for example "read: 1.5 ms".
    const QRegularExpression line(QStringLiteral("^([a-z]+): [0-9]+\\.[0-9] ms$"));
    for (const auto& c : cases) {
        // Puts the option right after the command name, ahead of the command's own arguments.
        const TBatchResult r = RunParvaloBatch(QStringList{c.Args[0], "--timings"} + c.Args.mid(1));
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        QStringList phases;
        for (const QString& l : r.Err.split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(l);
            EXPECT_TRUE(m.hasMatch()) << c.Args[0].toStdString() << ": " << l.toStdString();
            // A line that does not match adds an empty name, so the comparison of the phases fails
            // as well.
            phases << m.captured(1);
        }
        EXPECT_EQ(phases, c.Phases) << c.Args[0].toStdString();
        // Without the option standard error stays quiet.
        EXPECT_EQ(RunParvaloBatch(c.Args).Err, QString()) << c.Args[0].toStdString();
    }
}

TEST_F(BatchThreads, AThreadCountOutOfRangeIsNamed)
{
    for (const char* threads : {"0", "1025", "many"}) {
        const TBatchResult r = RunParvaloBatch({"histogram", "--threads", threads, In});
        EXPECT_EQ(r.Status, 2) << threads;
        EXPECT_TRUE(r.Err.contains(QLatin1String("--threads"))) << r.Err.toStdString();
    }
}

} // namespace
