/*
 * Builds a Qt file dialog that opens or saves pictures and adds a thumbnail pane to its grid. Each
 * change of the current file redraws the pane by loading the file with TPicture. The preview, the
 * checks on acceptance and the result of Run all pass Qt's name through FileNameFromDialog first,
 * so they speak of the same file. Acceptance goes through Qt's checks or, for a name Qt would
 * encode to other bytes, through those made here.
 */
#include "PictureDialogs.h"

#include "FileNames.h"
#include "Forms.h"
#include "Picture.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>

namespace PictureDialogs {
// Groups are separated by two semicolons, and the dialog starts with the first one, so "All" has
// to stay in front.
const char* const OpenFilter =
    "All (*.jpg *.jpeg *.gif *.bmp *.ico *.emf *.wmf *.png *.tif *.tiff *.webp);;JPEG Image File (*.jpg)"
    ";;JPEG Image File (*.jpeg);;Gif Image File (*.gif);;Icons (*.ico);;Enhanced Metafiles (*.emf)"
    ";;Metafiles (*.wmf);;Bitmaps (*.bmp);;PNG Image File (*.png);;TIFF Image File (*.tif *.tiff)"
    ";;WebP Image File (*.webp)";
const char* const SaveFilter =
    "All (*.bmp *.gif *.jpg *.jpeg *.png *.tif *.tiff *.webp);;Bitmaps (*.bmp);;GIF Image File (*.gif)"
    ";;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;PNG Image File (*.png);;TIFF Image File (*.tif *.tiff)"
    ";;WebP Image File (*.webp)";
const char* const DefaultExt = "bmp";
} // namespace PictureDialogs

namespace {
constexpr int kPreviewSize = 160;
}

TPictureDialog::TPictureDialog(QWidget* parent, TKind kind, const QString& Current)
    : QFileDialog(parent), PreviewPane(new QLabel(this))
{
    // Our own dialog: the platform's native one has no room for a preview pane.
    setOption(QFileDialog::DontUseNativeDialog);
    if (kind == TKind::Open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
        setNameFilter(QString::fromLatin1(PictureDialogs::OpenFilter));
    } else {
        // Qt asks before overwriting an existing file unless told otherwise.
        setAcceptMode(QFileDialog::AcceptSave);
        // Lets the user name a file that does not exist yet.
        setFileMode(QFileDialog::AnyFile);
        setNameFilter(QString::fromLatin1(PictureDialogs::SaveFilter));
        setDefaultSuffix(QString::fromLatin1(PictureDialogs::DefaultExt));
        if (!Current.isEmpty()) {
            const QFileInfo current(Current);
            // The folder is set before the name, because selectFile gets the bare file name and
            // looks for it in the dialog's current folder.
            setDirectory(current.absolutePath());
            selectFile(current.fileName());
        }
    }
    // Sizes in full: the list's size column holds "448.5 KiB" without eliding it.
    if (auto* list = findChild<QTreeView*>(QStringLiteral("treeView")))
        list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    PreviewPane->setObjectName(QStringLiteral("Preview"));
    PreviewPane->setFixedSize(kPreviewSize, kPreviewSize);
    PreviewPane->setAlignment(Qt::AlignCenter);
    PreviewPane->setFrameShape(QFrame::StyledPanel);
    // Adds a column to the right that spans all rows: in a grid of 3 columns and 4 rows the pane
    // takes column 3, rows 0 to 3.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(PreviewPane, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, this, &TPictureDialog::ShowPreview);
}

void TPictureDialog::ShowPreview(const QString& shownName)
{
    // Cleared first, so that every early return and every failure below leaves an empty pane and
    // not the previous file's thumbnail.
    PreviewPane->clear();
    const QString fileName = FileNameFromDialog(shownName);
    // Folders become current too while the user browses; they are not loaded.
    if (!IsRegularFile(fileName))
        return;
    try {
        TPicture picture;
        picture.LoadFromFile(fileName);
        TBitmap bitmap;
        PictureToBitmap(picture, bitmap);
        const QImage image = bitmap.ToQImage();
        // Pictures are only ever shrunk: 640 x 480 becomes 160 x 120, while a 32 x 32 icon keeps
        // its size.
        PreviewPane->setPixmap(QPixmap::fromImage(
            image.width() > kPreviewSize || image.height() > kPreviewSize
                ? image.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image));
    } catch (const std::exception&) {
        // A file we cannot read simply has no preview; opening it reports the error.
    }
}

void TPictureDialog::accept()
{
    // With nothing selected, value(0) gives an empty text where an index would be out of range.
    const QString file = FileNameFromDialog(selectedFiles().value(0));
    // Qt sees the file under the name it encodes, or no file of that name is there: its own
    // checks and questions apply.
    if (QFile::encodeName(file) == FileNameBytes(file) || (acceptMode() == AcceptOpen && !IsRegularFile(file))) {
        QFileDialog::accept();
        return;
    }
    // Only a name that Qt cannot encode back to the same bytes gets here. Any answer but Yes
    // returns without closing the dialog, so another name can be chosen.
    if (acceptMode() == AcceptSave && IsRegularFile(file)
        && Application->MessageBox(PrintableFileName(file.section(u'/', -1)) + QStringLiteral(" already exists.\r\nDo you want to replace it?"),
                                   windowTitle(), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // Goes past QFileDialog::accept, whose checks would look for the file under the wrong name.
    QDialog::accept();
}

QString TPictureDialog::Run()
{
    if (exec() != QDialog::Accepted)
        return {};
    const QStringList names = selectedFiles();
    return names.isEmpty() ? QString() : FileNameFromDialog(names.first());
}
