// A button that stands for an action: it shows the action's caption and enabled state, and
// runs the action when clicked.
#pragma once

class QAbstractButton;
class QAction;

void BindButtonToAction(QAbstractButton* button, QAction* action, bool showCaption = true);
