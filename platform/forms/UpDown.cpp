/*
 * Both arrows lead to Step, which takes over a number typed into the buddy, moves by one and
 * writes the result back.
 */
#include "UpDown.h"

#include <QLineEdit>
#include <QToolButton>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), Up(new QToolButton(this)), Down(new QToolButton(this))
{
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {Up, Down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(Up, &QToolButton::clicked, this, [this] { Step(TStep::Up); });
    connect(Down, &QToolButton::clicked, this, [this] { Step(TStep::Down); });
}

void TUpDown::SetAssociate(QLineEdit* buddy)
{
    Buddy = buddy;
    if (Buddy)
        Buddy->setText(QString::number(Position));
}

void TUpDown::Step(TStep step)
{
    if (Buddy) {
        bool ok = false;
        const int typed = Buddy->text().trimmed().toInt(&ok);
        // Text that is no whole number leaves Position alone. With 0 to 100, a typed 250 counts as
        // 100, so Up stays at 100, or gives 0 with Wrap.
        if (ok)
            Position = std::clamp(typed, Min, Max);
    }
    int next = Position + (step == TStep::Up ? 1 : -1);
    if (next > Max)
        next = Wrap ? Min : Max;
    if (next < Min)
        next = Wrap ? Max : Min;
    Position = next;
    if (Buddy)
        Buddy->setText(QString::number(Position));
}

void TUpDown::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    // An odd height gives Down the spare pixel: 21 splits into 10 and 11.
    Up->setGeometry(0, 0, width(), half);
    Down->setGeometry(0, half, width(), height() - half);
}
