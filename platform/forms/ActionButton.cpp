/*
 * The button copies the action's state once at binding and again on every change; each connection
 * names both objects, so destroying either ends it.
 */
#include "ActionButton.h"

#include <QAbstractButton>
#include <QAction>

void BindButtonToAction(QAbstractButton* button, QAction* action, bool showCaption)
{
    auto follow = [button, action, showCaption] {
        button->setEnabled(action->isEnabled());
        if (showCaption)
            button->setText(action->text());
    };
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}
