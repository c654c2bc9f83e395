// The Open and Save as dialogs: their filters, the default extension, and the preview pane.
#include "PictureDialogs.h"

#include "Graphics.h"
#include "Png.h"
#include "MessageRecorder.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PictureDialogs, OpenListsEveryReadableKindAndWantsAnExistingFile)
{
    TPictureDialog dialog(nullptr, TPictureDialog::TKind::Open);
    // QStringList equality compares position by position, so this fixes the order of the filters
    // as well as their text.
    const QStringList expected = {
        "All (*.jpg *.jpeg *.gif *.bmp *.ico *.emf *.wmf *.png *.tif *.tiff *.webp)", "JPEG Image File (*.jpg)",
        "JPEG Image File (*.jpeg)", "Gif Image File (*.gif)", "Icons (*.ico)", "Enhanced Metafiles (*.emf)",
        "Metafiles (*.wmf)", "Bitmaps (*.bmp)", "PNG Image File (*.png)", "TIFF Image File (*.tif *.tiff)",
        "WebP Image File (*.webp)"};
    EXPECT_EQ(dialog.nameFilters(), expected);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    // A native dialog is drawn by the platform and can't hold extra widgets, so the preview pane
    // needs Qt's own dialog.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
}

TEST(PictureDialogs, SaveAsAddsBmpToANameTypedWithoutExtensionAndAsksBeforeOverwriting)
{
    QTemporaryDir dir;
    TPictureDialog dialog(nullptr, TPictureDialog::TKind::Save);
    EXPECT_EQ(dialog.nameFilters(),
              QStringList({"All (*.bmp *.gif *.jpg *.jpeg *.png *.tif *.tiff *.webp)", "Bitmaps (*.bmp)",
                           "GIF Image File (*.gif)", "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)",
                           "PNG Image File (*.png)", "TIFF Image File (*.tif *.tiff)", "WebP Image File (*.webp)"}));
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    // The option is a negative one: while it is unset, the dialog itself asks before an existing
    // file is replaced. No file is overwritten here.
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    dialog.setDirectory(dir.path());
    struct Row {
        const char *Typed, *Chosen;
    };
    // Only a name with no extension gets one: "result" becomes "result.bmp", while "x.GIF" keeps
    // its capitals. One dialog serves all rows, so each selectFile has to replace the name the row
    // before left.
    for (Row r : {Row{"result", "result.bmp"}, Row{"result.png", "result.png"}, Row{"x.GIF", "x.GIF"}}) {
        dialog.selectFile(QString::fromLatin1(r.Typed));
        EXPECT_EQ(QFileInfo(dialog.selectedFiles().value(0)).fileName(), r.Chosen) << r.Typed;
    }
}

// Save as starts at the document: its name in its folder, the extension following the type.
TEST(PictureDialogs, SaveAsProposesTheDocumentsNameWithTheChosenTypesExtension)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    TPictureDialog dialog(nullptr, TPictureDialog::TKind::Save, photo);
    // Both sides are resolved to canonical paths because the temporary folder may be reached
    // through a symbolic link, and then equal folders could have different spellings.
    EXPECT_EQ(QFileInfo(dialog.directory().absolutePath()).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QStringLiteral("photo.jpg"));
    // The rows build on each other: photo.jpg becomes photo.png, then photo.tif, then photo.webp,
    // so the old extension must be replaced and not added to. Where a type lists two patterns, as
    // TIFF does, the first gives the extension.
    for (const auto& [filter, name] : {std::pair{"PNG Image File (*.png)", "photo.png"},
                                       std::pair{"TIFF Image File (*.tif *.tiff)", "photo.tif"},
                                       std::pair{"WebP Image File (*.webp)", "photo.webp"}}) {
        dialog.selectNameFilter(QString::fromLatin1(filter));
        EXPECT_EQ(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QString::fromLatin1(name)) << filter;
    }
}

TEST(PictureDialogs, ThePreviewShowsAReadablePictureAndNothingElse)
{
    TMessageRecorder boxes;
    QTemporaryDir dir;
    const QString small = dir.filePath("small.bmp"), large = dir.filePath("large.bmp");
    TBitmap(40, 30).SaveToFile(small);
    TBitmap(800, 200).SaveToFile(large);
    const QString png = dir.filePath("small.png");
    TPNGImage pngImage;
    pngImage.Assign(TBitmap(100, 50));
    pngImage.SaveToFile(png);
    QFile damaged(dir.filePath("damaged.bmp"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The file begins with the "BM" signature of a bitmap but has no valid header after it, so the
    // failure comes from reading the content and not from the name or the signature.
    damaged.write("BM nothing more");
    // Closing flushes the bytes to disk, so the dialog reads them when this row's turn comes.
    damaged.close();

    TPictureDialog dialog(nullptr, TPictureDialog::TKind::Open);
    struct Row {
        QString File;
        QSize Thumbnail; // empty: no preview
    };
    // The order matters: the unreadable rows follow a readable one, so a thumbnail left standing
    // would be caught, and small.bmp comes again last to show that the pane recovers. For
    // large.bmp, 800x200 is scaled by 160/800 to 160x40. notes.txt is never created, so it stands
    // for a missing file.
    const std::vector<Row> rows = {
        {small, {40, 30}},          // small pictures show at their own size
        {large, {160, 40}},         // large ones are scaled to fit, keeping their shape
        {png, {100, 50}},           // every readable kind
        {damaged.fileName(), {}},   // unreadable: no preview and no error box
        {dir.filePath("notes.txt"), {}},
        {dir.path(), {}},           // a folder
        {small, {40, 30}},
    };
    for (const Row& r : rows) {
        // Emitting the signal stands in for the user moving through the list, so the dialog need
        // not be shown. The pixmap is read straight afterwards, so the preview has to be updated
        // before the emit returns.
        Q_EMIT dialog.currentChanged(r.File);
        const QPixmap shown = dialog.Preview()->pixmap();
        // A null pixmap reports 0x0, but the {} in the rows makes a QSize of -1x-1. Without this
        // mapping the rows with no preview would never match.
        EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), r.Thumbnail) << r.File.toStdString();
    }
    EXPECT_TRUE(boxes.Shown.empty());
}
