// The document: a failed open of each kind changes nothing, Save, Save as and Revert with
// their texts, and the read-only test before writing.
#include "ClosedFolder.h"
#include "FileTesting.h"
#include "MainFormFixture.h"
#include "Unprivileged.h"

#include "Forms.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "Picture.h"

#include <QFile>

#include <cerrno>
#include <iostream>

namespace {
// Replaces the file's old content. A failed ASSERT leaves only this helper, not the test that
// called it.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// A file that cannot be opened reads as empty, so a check of its first bytes fails instead of the
// test breaking off.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Reads the file as a bitmap whatever its name says, which is what a check of "result.tga" needs;
// ContentOfPicture is for the other formats.
quint64 ContentOfFile(const QString& path)
{
    TBitmap b;
    b.LoadFromFile(path);
    return ContentOf(b);
}
// The pixels of a picture of any kind, as the program opens it.
quint64 ContentOfPicture(const QString& path)
{
    TPicture picture;
    picture.LoadFromFile(path);
    TBitmap b;
    PictureToBitmap(picture, b);
    return ContentOf(b);
}
} // namespace

class DocumentTest : public MainFormTest {
public:
    // The texts of all boxes in order, so that one comparison checks both their number and their
    // wording.
    QStringList ShownTexts() const
    {
        QStringList texts;
        for (const TShownMessage& m : Boxes.Shown)
            texts.append(m.Text);
        return texts;
    }
};

TEST_F(DocumentTest, OpeningShowsTheImageAndItsSizeInTheStatusText)
{
    // Names that look like placeholders of a message text are shown as they are.
    for (const char* file : {"a.bmp", "100%2 of %1.bmp", "%3.bmp"}) {
        // If the name and the size were put in by separate arg() calls, the second call would
        // replace the lowest placeholder, now inside the name: "100%2 of %1.bmp" would turn into
        // "100%2 of 640.bmp".
        SCOPED_TRACE(file);
        const QString name = WriteImageFile(QString::fromUtf8(file), 640, 480, 3);
        OpenThroughMenu(name);
        // The text after << is evaluated only when the assertion fails, and then Shown has a first
        // entry.
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(Form->GetFileName(), name);
        EXPECT_EQ(Form->StatusBar->SimpleText(), "Opened " + name + " (640x480)");
        ASSERT_NE(Form->GetWorkingBitmap(), nullptr);
        EXPECT_EQ(ContentOf(*Form->GetWorkingBitmap()), ContentOf(PatternBitmap(640, 480, 3)));
    }
}

// Opens a copy of each test picture under a chosen name, so that the extension's capitals are
// tested as well. Save is expected to be enabled only for BMP, PNG and TIFF; the other kinds can
// be opened but are not written back over their own file.
TEST_F(DocumentTest, EachPictureKindOpensAsItsImage)
{
    struct Row {
        const char* Name;
        const char* Fixture;
        const char* OpenedAs; // the name given to the copy that is opened
        bool SaveEnabled;
    };
    const std::vector<Row> rows = {
        {"a JPEG named in capitals", "jpeg/colour.jpg", "PHOTO.JPG", false},
        {"a JPEG", "jpeg/grey.jpg", "grey.jpeg", false},
        {"an icon, drawn over white", "icon/sizes.ico", "sizes.ico", false},
        {"an animated GIF named in capitals: its first frame", "gif/animated.gif", "ANIM.GIF", false},
        {"an enhanced metafile, drawn over white", "metafile/figures.emf", "figures.emf", false},
        {"an old-style metafile, drawn over white", "metafile/figures.wmf", "Figures.WMF", false},
        {"a bitmap named in capitals", "bmp/info-8.bmp", "PICTURE.BMP", true},
        {"a PNG named in capitals, saved in place as well", "png/rgba8_interlaced.png", "RESULT.PNG", true},
        {"a tiled TIFF, saved in place as well", "tiff/rgb8_tiled.tif", "scan.tif", true},
        {"a CMYK TIFF named .tiff", "tiff/cmyk8.tif", "print.TIFF", true},
        {"an animated WebP: its first frame; it may be lossy", "webp/animated.webp", "clip.webp", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const QString name = PathOf(QString::fromLatin1(r.OpenedAs));
        // QFile::copy does not overwrite, so a file left under this name would make it fail.
        QFile::remove(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(PARVALO_TEST_DATA "/") + r.Fixture, name));
        // The copy takes over the permissions of its source. From a read-only source tree it would
        // be read-only too, and Save would then be disabled for a reason that has nothing to do
        // with the format.
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
        TPicture picture;
        picture.LoadFromFile(name);
        TBitmap expected;
        // The expected pixels come from the same readers, so this shows that the window opens what
        // PictureToBitmap gives, not that the decoding itself is right.
        PictureToBitmap(picture, expected);

        OpenThroughMenu(name);
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        ASSERT_NE(Form->GetWorkingBitmap(), nullptr);
        EXPECT_EQ(Form->GetWorkingBitmap()->Width(), picture.Width());
        EXPECT_EQ(Form->GetWorkingBitmap()->Height(), picture.Height());
        EXPECT_EQ(ContentOf(*Form->GetWorkingBitmap()), ContentOf(expected));
        EXPECT_EQ(Form->StatusBar->SimpleText(), QStringLiteral("Opened %1 (%2x%3)")
                                                     .arg(name, QString::number(picture.Width()),
                                                          QString::number(picture.Height())));
        EXPECT_EQ(Form->FileSave->isEnabled(), r.SaveEnabled);
        EXPECT_TRUE(Form->FileSaveAs->isEnabled());
    }
}

// Save as takes the format from the new extension in either case, and a later Save must keep to
// it. An extension without a writer, such as .tga, gives a bitmap, which begins with "BM".
TEST_F(DocumentTest, AfterSaveAsSaveWritesTheFormatTheNewNameNames)
{
    struct Row {
        const char* Target;
        QByteArray Magic;
    };
    for (const Row& r : {Row{"x.jpg", "\xFF\xD8"}, Row{"x.JPEG", "\xFF\xD8"}, Row{"x.GIF", "GIF8"},
                         Row{"x.gif", "GIF8"}, Row{"x.png", "\x89PNG"}, Row{"x.tif", "II*"}, Row{"x.TIFF", "II*"},
                         Row{"x.webp", "RIFF"}, Row{"x.tga", "BM"}}) {
        SCOPED_TRACE(r.Target);
        Form->LoadImage(WriteImageFile("a.bmp", 64, 48));
        const QString target = PathOf(QString::fromLatin1(r.Target));
        SaveAnswers.push_back(target);
        Form->FileSaveAs->trigger();
        WaitForSave();
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        EXPECT_TRUE(ReadBytes(target).startsWith(r.Magic));
        // Enabled even for JPEG, GIF and WebP, where a file that was merely opened leaves Save
        // disabled: here the user has chosen the format.
        EXPECT_TRUE(Form->FileSave->isEnabled());
        // Without this the check after Ctrl+S would also pass on the file that Save as had left.
        QFile::remove(target);
        PressKey(Qt::Key_S);
        WaitForSave();
        EXPECT_TRUE(ReadBytes(target).startsWith(r.Magic));
        EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + target);
    }
}

// Code that holds the pointer from GetWorkingBitmap relies on this: a later open changes the
// pixels and size of the same object, so the old pointer shows the new 50x10 picture.
TEST_F(DocumentTest, ALaterOpenKeepsTheSameImageObject)
{
    Form->LoadImage(WriteImageFile("a.bmp", 30, 20, 1));
    const TBitmap* first = Form->GetWorkingBitmap();
    Form->LoadImage(WriteImageFile("b.bmp", 50, 10, 2));
    EXPECT_EQ(Form->GetWorkingBitmap(), first);
    EXPECT_EQ(ContentOf(*first), ContentOf(PatternBitmap(50, 10, 2)));
}

// Tries each kind of unreadable file twice, in an empty window and over an open, panned document.
// The whole state before and after must be equal, exactly one error box must appear, and a
// document that was open must still save to its own file.
TEST_F(DocumentTest, AFailedOpenLeavesEverythingAsItWas)
{
    const QString good = WriteImageFile("good.bmp", 2000, 1500, 5);
    QByteArray bmp = ReadBytes(good);
    TJPEGImage jpeg;
    jpeg.Assign(PatternBitmap(64, 48, 3));
    TMemoryStream jpegBytes;
    jpeg.SaveToStream(jpegBytes);
    // Keeps the first two thirds of a valid JPEG, so its header can be read and the data ends too
    // early.
    const QByteArray cutJpeg(reinterpret_cast<const char*>(jpegBytes.Memory()), qsizetype(jpegBytes.Size() * 2 / 3));
    struct Row {
        const char* Name;
        const char* File;
        // Null and empty differ here: {} is null and no file is written, while QByteArray("") is
        // not null and gives a file of zero bytes.
        QByteArray Bytes; // empty: the file does not exist
        // The "#" is itself part of the text compared; only what follows it is left open.
        QString Message;  // as the box shows it, or its start when it ends in "#"
    };
    const std::vector<Row> rows = {
        {"no reader for the extension", "picture.tga", bmp, "Unknown picture file extension (.tga)"},
        {"no extension at all", "picture", bmp, "Unknown picture file extension (.)"},
        {"missing file", "missing.bmp", {}, "Cannot open file " + PathOf("missing.bmp") + ": " + SystemText(ENOENT) + "."},
        {"not a bitmap at all", "text.bmp", "hello, world\n", "Bitmap image is not valid."},
        {"truncated bitmap", "short.bmp", bmp.left(60), "Bitmap image is not valid."},
        {"empty file", "empty.bmp", QByteArray(""), "Bitmap image is not valid."},
        {"damaged JPEG", "damaged.jpg", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF but no more"), "JPEG error #"},
        {"truncated JPEG", "cut.jpg", cutJpeg, "JPEG image is truncated."},
    };
    for (bool withDocument : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.Name << (withDocument ? ", over a document" : ", no document"));
            // A fresh window for each row, so that nothing from an earlier failure can hide a
            // change. The files in Dir stay, and good.bmp can be loaded again.
            TearDown();
            SetUp();
            const QString path = PathOf(QString::fromLatin1(r.File));
            QFile::remove(path);
            // isNull, not isEmpty: with isEmpty the "empty file" row would have no file and would
            // get the message for a missing one.
            if (!r.Bytes.isNull())
                WriteBytes(path, r.Bytes);
            if (withDocument) {
                Form->LoadImage(good);
                // Drags by (-60, -30), so that the view no longer stands at the top left corner
                // and a failed open that reset it would be noticed.
                QTest::mousePress(Form->Display, Qt::LeftButton, {}, {100, 100});
                QTest::mouseMove(Form->Display, {40, 70});
                QTest::mouseRelease(Form->Display, Qt::LeftButton, {}, {40, 70});
            }
            const TFormState before = State();
            Boxes.Shown.clear();
            OpenThroughMenu(path);
            EXPECT_EQ(State(), before);
            // An ASSERT, because the lines below read the first entry.
            ASSERT_EQ(Boxes.Shown.size(), 1u);
            if (r.Message.endsWith(u'#'))
                EXPECT_TRUE(Boxes.Shown[0].Text.startsWith(r.Message)) << Boxes.Shown[0].Text.toStdString();
            else
                EXPECT_EQ(Boxes.Shown[0].Text, r.Message);
            EXPECT_EQ(Boxes.Shown[0].Caption, "Parvalo");
            EXPECT_EQ(Boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
            if (withDocument) {
                // File, Save still writes the old document's own file.
                Form->GetWorkingBitmap()->SetPixel(0, 0, clRed);
                PressKey(Qt::Key_S);
                WaitForSave();
                EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + good);
                EXPECT_EQ(ContentOfFile(good), ContentOf(*Form->GetWorkingBitmap()));
                // The save has put a red pixel into good.bmp; the plain pattern is written back
                // for the rounds that follow.
                Form->LoadImage(WriteImageFile("good.bmp", 2000, 1500, 5));
            }
        }
    }
}

TEST_F(DocumentTest, ACancelledOpenChangesNothing)
{
    const TFormState before = State();
    // The empty answer cancels the dialog. That it ran once is checked below, as the state would
    // also be unchanged if the key had done nothing.
    OpenThroughMenu(QString());
    EXPECT_EQ(OpenDialogRuns, 1);
    EXPECT_EQ(State(), before);
}

// Save must write the changed pixel to the same path in the format of the opened file, without
// asking for a name.
TEST_F(DocumentTest, SaveWritesTheDocumentsOwnFileInPlace)
{
    // The lossless formats that we write: an opened file of one of them is saved back at once.
    const struct {
        const char* Name;
        TSaveFormat Format;
        QByteArray Magic;
    } rows[] = {
        {"a.bmp", TSaveFormat::sfBitmap, "BM"},
        {"photo.png", TSaveFormat::sfPng, "\x89PNG\r\n"},
        {"scan.tif", TSaveFormat::sfTiff, "II*"},
        {"scan.TIFF", TSaveFormat::sfTiff, "II*"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const QString name = PathOf(QString::fromLatin1(r.Name));
        // The format is given outright, so the starting file does not depend on how a name is
        // turned into a format.
        WriteImage(PatternBitmap(64, 48, 3), name, r.Format);
        Form->LoadImage(name);
        ASSERT_TRUE(Form->FileSave->isEnabled());
        Form->GetWorkingBitmap()->SetPixel(5, 6, clBlue);
        PressKey(Qt::Key_S);
        WaitForSave();
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + name);
        EXPECT_TRUE(ReadBytes(name).startsWith(r.Magic));
        // Read back through TPicture, since the rows include PNG and TIFF; equal checksums also
        // show that these formats lose nothing.
        EXPECT_EQ(ContentOfPicture(name), ContentOf(*Form->GetWorkingBitmap()));
        // The counter runs on through the rows, so zero here means that no row so far has asked
        // for a name.
        EXPECT_EQ(SaveDialogRuns, 0);
    }
}

TEST_F(DocumentTest, SaveWritesItsFileInAFolderClosedToNewFiles)
{
    // No temporary file can be made beside it, so the file itself is written over.
    for (const TFolderClosing how : {TFolderClosing::NoWritePermission, TFolderClosing::Immutable}) {
        SCOPED_TRACE(NameOf(how));
        Boxes.Shown.clear();
        const QString name = WriteImageFile("a.bmp", 701, 503, 3);
        // The file itself has to stay writable: only the making of new files beside it is to be
        // prevented.
        TUnprivileged::OpenUp(name, 0666);
        Form->LoadImage(name);
        ASSERT_TRUE(Form->FileSave->isEnabled());
        Form->GetWorkingBitmap()->SetPixel(5, 6, clBlue);
        {
            // The folder is closed for this block only, around the save. The next round writes
            // a.bmp anew into the same folder and needs it open.
            const TClosedFolder closed(Dir.path(), how);
            if (closed.Unavailable()) {
                std::cout << "not run here: " << NameOf(how) << ": " << closed.Unavailable() << "\n";
                // Not every system lets the test close a folder in each way; such a round is
                // reported and left out rather than failed.
                continue;
            }
            PressKey(Qt::Key_S);
            WaitForSave();
        }
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + name);
        EXPECT_EQ(ContentOfFile(name), ContentOf(*Form->GetWorkingBitmap()));
        // Hidden files are listed too, so a temporary file left behind by the attempt would show.
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.bmp")});
    }
}

// After Save as the document belongs to the new path: its name, the status text, Save and Revert
// all go by result.tga, although the content is a bitmap.
TEST_F(DocumentTest, SaveAsWritesABitmapUnderAnyOtherExtension)
{
    Form->LoadImage(WriteImageFile("a.bmp", 64, 48));
    Form->GetWorkingBitmap()->SetPixel(1, 1, clLime);
    const QString target = PathOf("result.tga");
    SaveAnswers.push_back(target);
    Form->FileSaveAs->trigger();
    WaitForSave();
    EXPECT_EQ(SaveDialogRuns, 1);
    EXPECT_EQ(Form->GetFileName(), target);
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + target);
    EXPECT_TRUE(ReadBytes(target).startsWith("BM"));
    EXPECT_EQ(ContentOfFile(target), ContentOf(*Form->GetWorkingBitmap()));
    EXPECT_TRUE(Form->FileSave->isEnabled());
    EXPECT_TRUE(Form->FileRevert->isEnabled());
}

TEST_F(DocumentTest, SaveAsCancelledChangesNothing)
{
    Form->LoadImage(WriteImageFile("a.bmp", 8, 8));
    const TFormState before = State();
    // No answer is queued, which the dialog takes as a cancel.
    Form->FileSaveAs->trigger();
    EXPECT_EQ(SaveDialogRuns, 1);
    EXPECT_EQ(State(), before);
}

TEST_F(DocumentTest, WithoutADocumentSaveAndSaveAsDoNothing)
{
    // The handlers are called directly, because trigger() on a disabled action does nothing and
    // would not reach them.
    Form->FileSaveExecute();
    Form->FileSaveAsExecute();
    Form->FileRevertExecute();
    EXPECT_EQ(SaveDialogRuns, 0);
    EXPECT_EQ(Form->GetWorkingBitmap(), nullptr);
}

// Save as takes the new name before it writes, and a failed write does not bring the old one back.
// Everything else in the state must be as before.
TEST_F(DocumentTest, AFailedWriteKeepsTheNewNameButNotTheTextsOrCommands)
{
    Form->LoadImage(WriteImageFile("a.bmp", 8, 8));
    // A successful Save as enables this command. Disabled beforehand, it would reveal a failed one
    // that did the same.
    Form->FileSave->setEnabled(false);
    const TFormState before = State();
    const QString target = PathOf("no/such/folder/x.bmp");
    SaveAnswers.push_back(target);
    Form->FileSaveAs->trigger();
    WaitForSave();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Cannot create file " + target + ": " + SystemText(ENOENT) + ".");
    TFormState after = State();
    EXPECT_EQ(after.FileName, target);
    // The name is the one permitted difference; with it set back, all the other fields can be
    // compared at once.
    after.FileName = before.FileName;
    EXPECT_EQ(after, before);
}

// Covers the three places where a read-only file matters: Save is disabled when one is opened,
// Save called anyway asks for a name, and Save as refuses such a name and asks again.
TEST_F(DocumentTest, AReadOnlyFileIsNeverWrittenInPlace)
{
    // copy.bmp is created in this folder further down, which needs write permission on the folder
    // and not only on the files.
    TUnprivileged::OpenUp(Dir.path(), 0777);
    const QString readOnly = WriteImageFile("ro.bmp", 16, 16, 1);
    const QString writable = WriteImageFile("rw.bmp", 16, 16, 2);
    TUnprivileged::OpenUp(readOnly, 0444);
    TUnprivileged::OpenUp(writable, 0666);
    const QByteArray original = ReadBytes(readOnly);

    // Root may write a file whatever its mode says, so 0444 has an effect only for an ordinary
    // user. The object has to live to the end of the test, and the files are prepared before it.
    TUnprivileged user;
    Form->LoadImage(readOnly);
    EXPECT_FALSE(Form->FileSave->isEnabled());
    Form->LoadImage(writable);
    EXPECT_TRUE(Form->FileSave->isEnabled());

    // Save on a read-only document asks for a new name instead; cancelling writes nothing.
    Form->LoadImage(readOnly);
    Form->GetWorkingBitmap()->SetPixel(0, 0, clRed);
    Form->FileSaveExecute();
    EXPECT_EQ(SaveDialogRuns, 1);
    EXPECT_EQ(ReadBytes(readOnly), original);

    // Choosing a read-only name brings the dialog back until a writable name is chosen.
    const QString copy = PathOf("copy.bmp");
    // Two refused names and then a good one: three runs of the dialog, which with the cancelled
    // one above make four.
    SaveAnswers = {readOnly, readOnly, copy};
    Form->FileSaveAsExecute();
    WaitForSave();
    EXPECT_EQ(SaveDialogRuns, 4);
    EXPECT_EQ(ReadBytes(readOnly), original);
    EXPECT_EQ(Form->GetFileName(), copy);
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + copy);
    EXPECT_EQ(ContentOfFile(copy), ContentOf(*Form->GetWorkingBitmap()));
}

TEST_F(DocumentTest, RevertRestoresTheFileAndTheViewsTopLeftCorner)
{
    const QString name = WriteImageFile("a.bmp", 2000, 1500, 4);
    Form->LoadImage(name);
    SizeView(500, 400);
    // Drags by (-150, -80) in a 500x400 view of a 2000x1500 picture, which leaves room to move
    // both ways.
    QTest::mousePress(Form->Display, Qt::LeftButton, {}, {200, 200});
    QTest::mouseMove(Form->Display, {50, 120});
    QTest::mouseRelease(Form->Display, Qt::LeftButton, {}, {50, 120});
    // Without a moved picture the zero expected after the revert would prove nothing.
    ASSERT_NE(Form->GetImageLeft(), 0);
    Form->GetWorkingBitmap()->Fill(clBlack);
    // Puts in the text that a finished run leaves, so that the "Opened" text below must have been
    // set by the revert.
    Form->StatusBar->SetSimpleText("Done.");
    PressKey(Qt::Key_R);
    EXPECT_EQ(ContentOf(*Form->GetWorkingBitmap()), ContentOf(PatternBitmap(2000, 1500, 4)));
    EXPECT_EQ(Form->GetImageLeft(), 0);
    EXPECT_EQ(Form->GetImageTop(), 0);
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Opened " + name + " (2000x1500)");
}

// Revert must read the file completely before it gives up the current image. If the file is gone
// or damaged, the unsaved pixels are all the user has left.
TEST_F(DocumentTest, RevertOfADeletedOrDamagedFileKeepsTheCurrentImage)
{
    struct Row {
        const char* Name;
        std::function<void(const QString&)> Spoil;
        QString Message;
    };
    const QString name = PathOf("a.bmp");
    const std::vector<Row> rows = {
        {"deleted", [](const QString& n) { QFile::remove(n); }, "Cannot open file " + name + ": " + SystemText(ENOENT) + "."},
        {"damaged", [](const QString& n) { WriteBytes(n, "BM but not really"); }, "Bitmap image is not valid."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Boxes.Shown.clear();
        // Written anew in each round, because the round before has deleted or damaged it.
        Form->LoadImage(WriteImageFile("a.bmp", 40, 30));
        Form->GetWorkingBitmap()->Fill(clBlack); // a segmentation result
        // Taken after the fill, so the state to be kept is the black image and not the pattern
        // from the file.
        const TFormState before = State();
        r.Spoil(name);
        PressKey(Qt::Key_R);
        EXPECT_EQ(State(), before);
        // Comparing the whole list also shows that there was one box and no more.
        ASSERT_EQ(ShownTexts(), QStringList{r.Message});
    }
}
