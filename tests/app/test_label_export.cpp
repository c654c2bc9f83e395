// The Objects window's Export Labels and Export Object Labels: the result's label maps, the
// same files that parvalo-batch writes for the same picture, offered once a run has made a
// result, and their failures shown without a file left behind.
#include "MainFormFixture.h"

#include "ClosedFolder.h"
#include "ClusterDialog.h"
#include "ColorTagger.h"
#include "Eventually.h"
#include "FileTesting.h"
#include "HistDialog.h"
#include "ObjectsDialog.h"
#include "RawProcess.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <ctime>
#include <functional>
#include <iostream>
#include <optional>

namespace {

using TLabelMap = TObjectsDialog::TLabelMap;

// Diagonal stripes of three colours, in blocks of 3 pixels that move one block each row, so
// that the blocks of a colour touch only at corners:
//   A (200, 0, 0): red 200, dark; B (0, 200, 0): red 0, light; C grey 120.
// Banded at red 100, A and C share a colour and B has the other. By red B's colour is the
// lower; by luminosity it would not be.
TBitmap Stripes()
{
    const TColor colours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(120, 120, 120)};
    TBitmap image(47, 5);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetPixel(x, y, colours[(x / 3 + y) % 3]);
    return image;
}

// Every grey once, white first: one band each takes 256 colours.
TBitmap Greys()
{
    TBitmap image(256, 1);
    for (int x = 0; x < 256; ++x)
        image.SetPixel(x, 0, RGB(255 - x, 255 - x, 255 - x));
    return image;
}

QString EveryThreshold()
{
    QStringList every;
    for (int t = 1; t < 256; ++t)
        every << QString::number(t);
    return every.join(u',');
}

class LabelExportTest : public MainFormTest {
public:
    // Opens the picture and bands it by the histogram tool window in the channel (its index
    // in the tool's list), at the thresholds given.
    void Band(const QString& picture, int channel, const QString& thresholds)
    {
        Form->LoadImage(picture);
        // A fresh tool window: Apply turns on once the field's new thresholds are read.
        delete Form->findChild<THistogramDialog*>();
        Form->SegmentationHistogram->trigger();
        THistogramDialog* tool = Form->findChild<THistogramDialog*>();
        ASSERT_NE(tool, nullptr);
        tool->KickStartTimerTimer(nullptr);
        tool->findChild<QComboBox*>(QStringLiteral("CbHistChannel"))->setCurrentIndex(channel);
        tool->findChild<QLineEdit*>(QStringLiteral("EdThreshold"))->setText(thresholds);
        QPushButton* apply = tool->findChild<QPushButton*>(QStringLiteral("Apply"));
        ASSERT_EVENTUALLY_WITHIN(apply->isEnabled(), 5000);
        QTest::mouseClick(apply, Qt::LeftButton);
        ASSERT_EVENTUALLY_EQ_WITHIN(Form->GetStatusBar()->SimpleText(), QStringLiteral("Done."), 10000);
    }
    // Opens the picture and clusters it by the clustering tool window, seeded as at the
    // calendar time 1000.
    void Cluster(const QString& picture, const QString& clusters)
    {
        Form->LoadImage(picture);
        delete Form->findChild<TClustDialog*>();
        Form->SegmentationClustering->trigger();
        TClustDialog* tool = Form->findChild<TClustDialog*>();
        ASSERT_NE(tool, nullptr);
        tool->findChild<QLineEdit*>(QStringLiteral("EdNumClusters"))->setText(clusters);
        tool->findChild<QLineEdit*>(QStringLiteral("EdTolerance"))->setText(QStringLiteral("10"));
        ClusteringClock = [] { return std::time_t(1000); };
        QTest::mouseClick(tool->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        ASSERT_EVENTUALLY_WITHIN(Form->GetStatusBar()->SimpleText().startsWith(QStringLiteral("Done.")), 10000);
    }
    // The Objects window on the result, its objects found with the connectivity (its index in
    // the window's list).
    void OpenObjects(int connectivity = 0)
    {
        Form->SegmentationObjects->trigger();
        Window = Form->GetObjectsTool();
        ASSERT_NE(Window, nullptr);
        Window->findChild<QComboBox*>(QStringLiteral("CbConnectivity"))->setCurrentIndex(connectivity);
        ASSERT_EVENTUALLY(!Window->IsFinding());
    }
    QPushButton* Button(TObjectsDialog* window, TLabelMap map) const
    {
        return window->findChild<QPushButton*>(
            map == TLabelMap::lmColours ? QStringLiteral("ExportLabels") : QStringLiteral("ExportObjectLabels"));
    }
    // Clicks the map's button, the dialog answering with the name given.
    void Export(TLabelMap map, const QString& given)
    {
        Window->LabelsDialog = [given](TLabelMap) { return given; };
        QTest::mouseClick(Button(Window, map), Qt::LeftButton);
    }
    // Every file under the test's folder, its path relative to it.
    QStringList Files() const
    {
        QStringList files;
        for (QDirIterator it(Dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << QDir(Dir.path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    TObjectsDialog* Window = nullptr;
};

TEST_F(LabelExportTest, TheMapsAreTheFilesParvaloBatchWritesForTheSamePicture)
{
    enum class TRun { Histogram, Clustering };
    struct TCase {
        const char* Name;
        std::function<TBitmap()> Picture;
        TRun Run;
        int Channel;      // in the histogram tool's list
        QString Setting;  // the thresholds, or the number of clusters
        int Connectivity; // in the Objects window's list: 0 for 8, 1 for 4
        const char* Labels;
        const char* LabelsWritten;
        const char* Ids;
        const char* IdsWritten;
        std::vector<QByteArray> BatchArgs; // the same run
    };
    const TCase cases[] = {
        {"red channel, 8 bits as PNG, 8-connected", Stripes, TRun::Histogram, 1, QStringLiteral("100"), 0,
         "labels.png", "labels.png", "ids.tif", "ids.tif",
         {"threshold", "--thresholds", "100", "--channel", "red"}},
        {"TIFF by any case of its extension, 4-connected", Stripes, TRun::Histogram, 1, QStringLiteral("100"), 1,
         "labels.TIFF", "labels.TIFF", "ids", "ids.tif",
         {"threshold", "--thresholds", "100", "--channel", "red", "--connectivity", "4"}},
        {"256 colours in 16 bits, .png added", Greys, TRun::Histogram, 0, EveryThreshold(), 0, "wide", "wide.png",
         "wide-ids.tiff", "wide-ids.tiff", {"threshold", "--thresholds", EveryThreshold().toLatin1()}},
        // Label colours drawn at random: their numbers come from the picture's values alone.
        {"clustering's colours", Stripes, TRun::Clustering, 0, QStringLiteral("3"), 0, "clusters.png",
         "clusters.png", "clusters.tif", "clusters.tif",
         {"cluster", "--clusters", "3", "--tolerance", "10", "--seed-time", "1000"}},
    };
    QDir(Dir.path()).mkdir(QStringLiteral("batch"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString picture = PathOf(QStringLiteral("picture.bmp"));
        c.Picture().SaveToFile(picture);
        if (c.Run == TRun::Histogram)
            Band(picture, c.Channel, c.Setting);
        else
            Cluster(picture, c.Setting);
        OpenObjects(c.Connectivity);
        ASSERT_TRUE(Button(Window, TLabelMap::lmColours)->isEnabled());
        ASSERT_TRUE(Button(Window, TLabelMap::lmObjects)->isEnabled());
        const QString labels = PathOf(QString::fromLatin1(c.LabelsWritten)), ids = PathOf(QString::fromLatin1(c.IdsWritten));
        Export(TLabelMap::lmColours, PathOf(QString::fromLatin1(c.Labels)));
        Export(TLabelMap::lmObjects, PathOf(QString::fromLatin1(c.Ids)));
        // Each file is put in place whole: once there, it is complete.
        ASSERT_EVENTUALLY(QFile::exists(labels) && QFile::exists(ids));
        EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text.toStdString();

        const QString batchLabels = PathOf(QStringLiteral("batch/") + QString::fromLatin1(c.LabelsWritten));
        const QString batchIds = PathOf(QStringLiteral("batch/") + QString::fromLatin1(c.IdsWritten));
        std::vector<QByteArray> args = c.BatchArgs;
        for (const QString& a : {QStringLiteral("--labels"), batchLabels, QStringLiteral("--object-labels"), batchIds,
                                 picture, PathOf(QStringLiteral("batch/out.bmp"))})
            args.push_back(QFile::encodeName(a));
        const TRawResult batch = RunRaw(PARVALO_BATCH, args);
        ASSERT_EQ(batch.Status, 0) << batch.Err.toStdString();
        EXPECT_EQ(Contents(labels), Contents(batchLabels));
        EXPECT_EQ(Contents(ids), Contents(batchIds));
        QFile::remove(labels);
        QFile::remove(ids);
    }
}

// The colours are numbered by their smallest value in the run's channel, not in another one.
TEST_F(LabelExportTest, TheColoursAreNumberedByTheirLowestValueInTheRunsChannel)
{
    const QString picture = PathOf(QStringLiteral("stripes.bmp"));
    Stripes().SaveToFile(picture);
    Band(picture, 1, QStringLiteral("100"));
    OpenObjects();
    const QString labels = PathOf(QStringLiteral("labels.png"));
    Export(TLabelMap::lmColours, labels);
    ASSERT_EVENTUALLY(QFile::exists(labels));
    const QImage image(labels);
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(image.size(), QSize(47, 5));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool b = (x / 3 + y) % 3 == 1;
            ASSERT_EQ(qGray(image.pixel(x, y)), b ? 1 : 2) << "at " << x << ", " << y;
        }
}

TEST_F(LabelExportTest, OfferedOnlyAfterARunOnceTheObjectsAreFound)
{
    const QString picture = PathOf(QStringLiteral("stripes.bmp"));
    Stripes().SaveToFile(picture);
    Form->LoadImage(picture);
    // Made by hand: the menu offers the window only after a run.
    QPointer<TObjectsDialog> early = new TObjectsDialog(Form.get());
    int asked = 0;
    early->LabelsDialog = [&](TLabelMap) {
        ++asked;
        return PathOf(QStringLiteral("early.png"));
    };
    ASSERT_EVENTUALLY(!early->IsFinding());
    EXPECT_TRUE(early->findChild<QPushButton*>(QStringLiteral("Copy"))->isEnabled()) << "the objects are there";
    for (const TLabelMap map : {TLabelMap::lmColours, TLabelMap::lmObjects}) {
        EXPECT_FALSE(Button(early, map)->isEnabled());
        early->ExportLabelsExecute(map);
    }
    EXPECT_EQ(asked, 0);
    early->close();
    ASSERT_EVENTUALLY(early.isNull());

    Band(picture, 1, QStringLiteral("100"));
    Form->SegmentationObjects->trigger();
    Window = Form->GetObjectsTool();
    ASSERT_NE(Window, nullptr);
    for (const TLabelMap map : {TLabelMap::lmColours, TLabelMap::lmObjects})
        EXPECT_FALSE(Button(Window, map)->isEnabled()) << "while the objects are found";
    ASSERT_EVENTUALLY(!Window->IsFinding());
    for (const TLabelMap map : {TLabelMap::lmColours, TLabelMap::lmObjects})
        EXPECT_TRUE(Button(Window, map)->isEnabled());
    Window->findChild<QComboBox*>(QStringLiteral("CbConnectivity"))->setCurrentIndex(1);
    for (const TLabelMap map : {TLabelMap::lmColours, TLabelMap::lmObjects})
        EXPECT_FALSE(Button(Window, map)->isEnabled()) << "while they are found again";
    ASSERT_EVENTUALLY(!Window->IsFinding());
    EXPECT_TRUE(Button(Window, TLabelMap::lmObjects)->isEnabled());

    // Cancelled: nothing is written.
    Window->LabelsDialog = [](TLabelMap) { return QString(); };
    QTest::mouseClick(Button(Window, TLabelMap::lmColours), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Files(), QStringList{QStringLiteral("stripes.bmp")});
}

TEST_F(LabelExportTest, AFailureIsShownAndLeavesNoFile)
{
    const QString picture = PathOf(QStringLiteral("stripes.bmp"));
    Stripes().SaveToFile(picture);
    QDir(Dir.path()).mkdir(QStringLiteral("closed"));
    Band(picture, 0, QStringLiteral("128"));
    OpenObjects();
    enum class TWhen { Aside, AtOnce };
    struct TCase {
        const char* Name;
        TLabelMap Map;
        const char* Given;
        bool Closed;         // given into a folder closed to new files
        TWhen When;          // the failure shown once the thread ends, or before it starts
        const char* Message; // %1 the name
    };
    const TCase cases[] = {
        {"labels into a folder that is not there", TLabelMap::lmColours, "missing/labels.png", false, TWhen::Aside,
         "Cannot create file %1: No such file or directory."},
        {"object labels into a folder that is not there", TLabelMap::lmObjects, "missing/ids.tif", false, TWhen::Aside,
         "Cannot create file %1: No such file or directory."},
        {"labels into a folder closed to new files", TLabelMap::lmColours, "closed/labels.tif", true, TWhen::Aside,
         "Cannot create file %1: Permission denied."},
        {"labels under another extension", TLabelMap::lmColours, "labels.bmp", false, TWhen::AtOnce,
         "Export Labels writes .png or .tif files, not %1."},
        {"object labels as PNG, which cannot hold 32 bits", TLabelMap::lmObjects, "ids.png", false, TWhen::AtOnce,
         "Export Object Labels writes .tif files, not %1."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Shown.clear();
        const QString name = PathOf(QString::fromLatin1(c.Given));
        std::optional<TClosedFolder> closed;
        if (c.Closed) {
            closed.emplace(PathOf(QStringLiteral("closed")), TFolderClosing::NoWritePermission);
            if (closed->Unavailable()) {
                std::cout << "not run here: " << c.Name << ": " << closed->Unavailable() << "\n";
                continue;
            }
        }
        Export(c.Map, name);
        if (c.When == TWhen::AtOnce) {
            EXPECT_EQ(Boxes.Shown.size(), 1u) << "before any thread";
        }
        ASSERT_EVENTUALLY(!Boxes.Shown.empty());
        closed.reset();
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        EXPECT_EQ(Boxes.Shown.front().Text, QString::fromLatin1(c.Message).arg(name));
        EXPECT_EQ(Files(), QStringList{QStringLiteral("stripes.bmp")});
    }
}

} // namespace
