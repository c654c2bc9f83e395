#include "about.h"

#include "Forms.h"
#include "HelpViewer.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#ifndef PARVALO_VERSION
#define PARVALO_VERSION "0"
#endif
#ifndef PARVALO_ABOUT_AUTHOR
#define PARVALO_ABOUT_AUTHOR ""
#endif
#ifndef PARVALO_ABOUT_LINK
#define PARVALO_ABOUT_LINK ""
#endif
#ifndef PARVALO_ABOUT_EMBLEM_URL
#define PARVALO_ABOUT_EMBLEM_URL ""
#endif

namespace {
// The browser's copy of the manual where it is installed: the first place the help viewer
// would look that has it, else the folder chosen when building.
QString ManualPage()
{
    const QStringList paths = THelpViewer::SearchPaths(QStringLiteral("parvalo.html"));
    for (const QString& path : paths)
        if (QFileInfo(path).isFile())
            return path;
    return paths.last();
}
} // namespace

QString TAboutBox::LinkAddress()
{
    const QString configured = QStringLiteral(PARVALO_ABOUT_LINK);
    return configured.isEmpty() ? QUrl::fromLocalFile(ManualPage()).toString() : configured;
}

QPixmap ProgramEmblem()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(about);
        return true;
    }();
    (void)registered;
    const QImage image(QStringLiteral(":/parvalo/emblem.bmp"));
    QPixmap pixmap = QPixmap::fromImage(image);
    if (!image.isNull())
        pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
    return pixmap;
}

TAboutBox::TAboutBox(QWidget* Owner) : QDialog(Owner)
{
    setupUi(this);
    // Modal to the owner and the windows that belong to it, but not to the help window, which
    // F1 opens from here and which must stay usable while the box is up.
    if (Owner)
        setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(298, 132);
    // The form is laid out for a small font: 11 pixels, the link 10 so that a long address
    // fits on two lines.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    QFont bold = ProductName->font();
    bold.setBold(true);
    bold.setPixelSize(12);
    ProductName->setFont(bold);
    Version->setText(QStringLiteral("Version " PARVALO_VERSION));
    Author->setText(QStringLiteral(PARVALO_ABOUT_AUTHOR));
    Comments->setText(LinkAddress());
    QFont link = Comments->font();
    link.setUnderline(true);
    link.setPixelSize(10);
    Comments->setFont(link);
    QPalette blue = Comments->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Comments->setPalette(blue);
    ProgramIcon->setPixmap(ProgramEmblem());

    ProgramIcon->installEventFilter(this);
    Comments->installEventFilter(this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    Application->SetFormHelpHandler(this, [this](int command, long data) { return FormHelp(command, data); });

    // Centred on the screen, not over the owner.
    const QScreen* screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

TAboutBox::~TAboutBox()
{
    if (Application)
        Application->SetFormHelpHandler(this, nullptr);
}

QString TAboutBox::EmblemAddress()
{
    const QString configured = QStringLiteral(PARVALO_ABOUT_EMBLEM_URL);
    return configured.isEmpty() ? QUrl::fromLocalFile(QFileInfo(ManualPage()).absolutePath() + u'/').toString() : configured;
}

// What the label shows is opened as it is; a failure to open it shows nothing.
void TAboutBox::CommentsClick(QObject*)
{
    QDesktopServices::openUrl(QUrl(Comments->text()));
}

void TAboutBox::ProgramIconClick(QObject*)
{
    QDesktopServices::openUrl(QUrl(EmblemAddress()));
}

bool TAboutBox::FormHelp(int, long)
{
    if (!Application || !Application->HelpHandler)
        return false;
    return Application->HelpHandler(Application->HelpFile, HELP_CONTEXT, HelpTopic);
}

void TAboutBox::FormKeyDown(QObject*, int& Key, TShiftState)
{
    if (Key == Qt::Key_F1)
        Application->HelpContext(HelpTopic);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    FormKeyDown(this, key, ShiftStateOf(event->modifiers(), Qt::NoButton));
    // F1 is answered above; the box has no Cancel button, so Esc does not close it.
    if (key == Qt::Key_F1 || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && label && label->rect().contains(mouse->position().toPoint())) {
            if (watched == Comments)
                CommentsClick(watched);
            else if (watched == ProgramIcon)
                ProgramIconClick(watched);
        }
    }
    return QDialog::eventFilter(watched, event);
}
