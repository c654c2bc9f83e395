// The About box: product name, version, author, a link and the program's emblem.
#pragma once

#include "Controls.h"
#include "ui_about.h"

#include <QDialog>
#include <QPixmap>

class TAboutBox : public QDialog, public Ui::AboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* Owner);
    ~TAboutBox() override;

    // Opens the address the Comments label shows.
    void CommentsClick(QObject* Sender);
    // Opens the program's own address.
    void ProgramIconClick(QObject* Sender);
    // Every help request while the box is the active window: opens the box's own topic.
    bool FormHelp(int Command, long Data);
    // F1, with any shift state, asks for the box's own topic.
    void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);

    // The addresses of the link and the emblem, chosen when the program is built; by default
    // the manual's page for the browser where it is installed, and the folder it is in.
    static QString LinkAddress();
    static QString EmblemAddress();

    // The box's help topic.
    static constexpr long HelpTopic = 1003;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The program's emblem, 64 x 64, its background colour (that of its bottom-left pixel) made
// transparent. Also the program's window icon.
QPixmap ProgramEmblem();
