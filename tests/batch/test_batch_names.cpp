// parvalo-batch with file names that are not UTF-8: each is read, and written under exactly
// the bytes given; messages show those bytes as \xHH.
#include "BatchRun.h"
#include "FileNames.h"
#include "FileTesting.h"
#include "Graphics.h"
#include "RawProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Arguments stay byte arrays on their way in, since turning them into QString would replace the
// bytes that are not UTF-8 before the program saw them.
TRawResult RunBatch(const std::vector<QByteArray>& args)
{
    return RunRaw(PARVALO_BATCH, args, {{"QT_QPA_PLATFORM", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
}

// Columns 0 to 4 are grey 30 and columns 5 to 10 grey 220, so a threshold of 100 puts one part on
// each side.
TBitmap Picture()
{
    TBitmap image(11, 3);
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 3; ++y)
            image.SetPixel(x, y, x < 5 ? RGB(30, 30, 30) : RGB(220, 220, 220));
    return image;
}

TEST(BatchNames, ConvertAndThresholdReadAndWriteNamesThatAreNotUtf8)
{
    for (const TRawName& n : RawNames()) {
        SCOPED_TRACE(n.Row);
        // A new folder for each name, so that the listing below holds the files of this row alone.
        const TRawFolder dir;
        // chopped(4) takes off a dot and three letters, so each name in RawNames must end in an
        // extension of that length. The odd bytes stay in all five names.
        const QByteArray in = n.Bytes, png = n.Bytes.chopped(4) + ".png", out = "out-" + n.Bytes,
                         stats = n.Bytes.chopped(4) + ".csv", objects = "objects-" + n.Bytes.chopped(4) + ".csv";
        Picture().SaveToFile(FileNameFromBytes(dir / in));
        const TRawResult convert = RunBatch({"convert", dir / in, dir / png});
        ASSERT_EQ(convert.Status, 0) << convert.Err.constData();
        const TRawResult threshold = RunBatch({"threshold", "--thresholds", "100", "--stats", dir / stats, "--objects",
                                               dir / objects, dir / png, dir / out});
        ASSERT_EQ(threshold.Status, 0) << threshold.Err.constData();
        // The input counts too, as it lies in the same folder. The list is sorted by bytes because
        // the comparison depends on order.
        std::vector<QByteArray> written = {in, png, out, stats, objects};
        std::sort(written.begin(), written.end());
        EXPECT_EQ(RawEntries(dir.Bytes()), written); // under these names, and no others
        TBitmap result;
        result.LoadFromFile(FileNameFromBytes(dir / out));
        // A band is painted with the middle of its range: [0, 100) gives 50 and [100, 256) gives
        // 178.
        EXPECT_EQ(result.GetPixel(0, 0), RGB(50, 50, 50));
        EXPECT_EQ(result.GetPixel(10, 2), RGB(178, 178, 178));
    }
}

TEST(BatchNames, OutputsWhoseNamesDifferOnlyInBytesThatAreNotUtf8AreTwoFiles)
{
    const TRawFolder dir;
    Picture().SaveToFile(FileNameFromBytes(dir / "in.bmp"));
    // Qt would read both names as "t\uFFFD.csv".
    const TRawResult run = RunBatch({"threshold", "--thresholds", "100", "--stats", dir / "t\xff.csv", "--objects",
                                     dir / "t\xfe.csv", dir / "in.bmp", dir / "out\xfd.bmp"});
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    EXPECT_EQ(RawEntries(dir.Bytes()), (std::vector<QByteArray>{"in.bmp", "out\xfd.bmp", "t\xfe.csv", "t\xff.csv"}));
}

TEST(BatchNames, MessagesShowTheBytesThatAreNotUtf8Escaped)
{
    const TRawFolder dir;
    const QByteArray at = dir.Bytes() + '/';
    Picture().SaveToFile(FileNameFromBytes(dir / "in.bmp"));
    ASSERT_EQ(::mkdir((dir / "folder\xff").constData(), 0700), 0);
    // In Args "\xff" is one byte, while in Said "\\xff" is the four characters of the message. A
    // hex escape swallows every hex digit after it, so the next character in a new row must not be
    // one. Status 2 is for a wrong command line, 1 for a file that cannot be used.
    const struct {
        const char* Row;
        std::vector<QByteArray> Args;
        int Status;
        QByteArray Said; // a line of standard error holds this
    } rows[] = {
        {"a missing input", {"convert", dir / "gone\xff.bmp", dir / "out.bmp"}, 1, "Cannot open file " + at + "gone\\xff.bmp"},
        {"an output in a missing folder", {"convert", dir / "in.bmp", dir / "no\xfe/out.bmp"}, 1,
         "Cannot create file " + at + "no\\xfe/out.bmp"},
        {"an input of no known kind", {"histogram", dir / "in.b\xfe"}, 1, "Unknown picture file extension (.b\\xfe)"},
        {"an unknown command", {"conv\xe9rt"}, 2, "unknown command 'conv\\xe9rt'"},
        {"a folder as input", {"histogram", dir / "folder\xff"}, 1, "Cannot open file " + at + "folder\\xff: Is a directory"},
        {"a word after --version", {"--version", "x\xfe"}, 2, "not 'x\\xfe'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        const TRawResult run = RunBatch(r.Args);
        EXPECT_EQ(run.Status, r.Status);
        EXPECT_TRUE(run.Err.contains(r.Said)) << run.Err.constData();
    }
    // None of the runs may leave a file behind, so only what the test made itself is here.
    EXPECT_EQ(RawEntries(dir.Bytes()), (std::vector<QByteArray>{"folder\xff", "in.bmp"}));
}

} // namespace
