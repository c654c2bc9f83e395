// An up-down control: two arrow buttons that step a position between Min and Max and write it
// into a buddy edit, reading the buddy's text first so that typed numbers are stepped on.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    int Min = 0;
    int Max = 100;
    int Position = 0;
    // Wrap from one end to the other instead of stopping there.
    bool Wrap = false;
    // The edit that shows the position; the control takes its place beside the buddy.
    void SetAssociate(QLineEdit* buddy);
    QLineEdit* Associate() const { return Buddy; }
    // One step up or down, as a click on an arrow does.
    enum class TStep { Up, Down };
    void Step(TStep step);

    QToolButton* UpButton() const { return Up; }
    QToolButton* DownButton() const { return Down; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* Up;
    QToolButton* Down;
    QLineEdit* Buddy = nullptr;
};
