// The window with file names that are not UTF-8: opened from the menu, a drop, the command
// line and the file dialogs, and saved under exactly their bytes; the status text and the
// error boxes show those bytes as \xHH.
#include "CommandLine.h"
#include "FileNames.h"
#include "FileTesting.h"
#include "MainFormFixture.h"
#include "PictureDialogs.h"

#include "Forms.h"
#include "Graphics.h"

#include <QDir>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <unistd.h>

namespace {

class RawNamesTest : public MainFormTest {
protected:
    // A pattern picture under these bytes in Folder; its name as the program holds it.
    QString WriteRaw(const QByteArray& bytes, int width, int height)
    {
        const QString name = FileNameFromBytes(Folder / bytes);
        WriteImage(PatternBitmap(width, height, 1), name, SaveFormatFor(name));
        return name;
    }
    QString Shown(const char* shown) const { return Folder.Path() + u'/' + QString::fromUtf8(shown); }
    TRawFolder Folder;
};

TEST_F(RawNamesTest, APictureOpensAndIsSavedUnderItsOwnBytes)
{
    for (const TRawName& n : RawNames()) {
        SCOPED_TRACE(n.Row);
        const QString name = WriteRaw(n.Bytes, 21, 13);
        OpenThroughMenu(name);
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(Form->GetFileName(), name);
        EXPECT_EQ(Form->StatusBar->SimpleText(), "Opened " + Shown(n.Shown) + " (21x13)");
        ASSERT_TRUE(Form->FileSave->isEnabled()); // the file is found, and may be written
        PressKey(Qt::Key_S);
        WaitForSave();
        EXPECT_EQ(Form->StatusBar->SimpleText(), "Saved " + Shown(n.Shown));
        const QByteArray png = "as-" + n.Bytes.chopped(4) + ".png";
        SaveAnswers.push_back(FileNameFromBytes(Folder / png));
        Form->FileSaveAs->trigger();
        WaitForSave();
        ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(RawEntries(Folder.Bytes()), (std::vector<QByteArray>{png, n.Bytes}));
        EXPECT_EQ(ContentOf(*Form->GetWorkingBitmap()), ContentOf(PatternBitmap(21, 13, 1)));
        for (const QByteArray& file : {png, n.Bytes})
            ASSERT_EQ(::unlink((Folder / file).constData()), 0);
    }
}

TEST_F(RawNamesTest, AMissingFileIsNamedWithItsOddBytesEscaped)
{
    OpenThroughMenu(FileNameFromBytes(Folder / "gone\xff\xfe.bmp"));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text,
              TApplication::ExceptionText("Cannot open file " + Shown("gone\\xff\\xfe.bmp: ") + ErrorText(ENOENT)));
    EXPECT_TRUE(Form->GetFileName().isEmpty());
}

TEST_F(RawNamesTest, ADroppedFileOpensByTheBytesOfItsAddress)
{
    const QByteArray bytes = "dropped\xff\xfe.bmp";
    const QString name = WriteRaw(bytes, 8, 5);
    DropUrls({QUrl::fromEncoded("file://" + (Folder / bytes).toPercentEncoding("/"))});
    ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Form->GetFileName(), name);
}

TEST_F(RawNamesTest, AFileOnTheCommandLineIsMadeAbsoluteWithItsBytesAndOpens)
{
    const QByteArray bytes = "start\xe9.bmp";
    const QString name = WriteRaw(bytes, 6, 9);
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(Folder.Bytes().constData()), 0);
    const TCommandLine line = ReadCommandLine({FileNameFromBytes(bytes)});
    ASSERT_EQ(::chdir(here.constData()), 0);
    ASSERT_EQ(line.Files, QStringList{name});
    OpenAtStart(*Form, line.Files);
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Form->GetFileName(), name);
}

// The dialog is answered from the message loop, as a user would answer it.
QString RunAnswered(TPictureDialog& dialog, const QString& selected)
{
    if (!selected.isEmpty())
        dialog.selectFile(selected);
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.accept();
        if (dialog.isVisible()) // not taken: the user gives up
            dialog.reject();
    });
    return dialog.Run();
}

TEST_F(RawNamesTest, TheFileDialogsGiveTheFileTheyShow)
{
    const QByteArray bytes = "chosen\xff.bmp";
    const QString name = WriteRaw(bytes, 4, 4);
    const QString asListed = QFile::decodeName(bytes); // with U+FFFD, as the dialog's list shows it
    const QString replace = QStringLiteral("chosen\\xff.bmp already exists.\r\nDo you want to replace it?");
    const struct {
        const char* Row;
        TPictureDialog::TKind Kind;
        int Answer; // to the question whether to replace the file
        QString Current; // the document's name, which Save as offers
        QString Selected, Chosen;
        std::vector<QString> Asked;
    } rows[] = {
        {"open", TPictureDialog::TKind::Open, IDOK, {}, asListed, name, {}},
        {"save over it, replacing it", TPictureDialog::TKind::Save, IDYES, {}, asListed, name, {replace}},
        {"save over it, keeping it", TPictureDialog::TKind::Save, IDNO, {}, asListed, QString(), {replace}},
        {"save under a new name", TPictureDialog::TKind::Save, IDOK, {}, QStringLiteral("new.png"), Folder.Path() + "/new.png", {}},
        {"save as the document's own name", TPictureDialog::TKind::Save, IDYES, name, {}, name, {replace}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        TMessageRecorder boxes(r.Answer);
        TPictureDialog dialog(Form.get(), r.Kind, r.Current);
        if (r.Current.isEmpty())
            dialog.setDirectory(Folder.Path());
        EXPECT_EQ(RunAnswered(dialog, r.Selected), r.Chosen);
        std::vector<QString> asked;
        for (const TShownMessage& m : boxes.Shown)
            asked.push_back(m.Text);
        EXPECT_EQ(asked, r.Asked);
    }
}

} // namespace
