// A check box or checkable command that starts as the settings remember it (unchecked at
// first) and is remembered, under its key, whenever the user changes it.
#pragma once

class QAbstractButton;
class QAction;

void RememberChecked(QAction* action, const char* key);
void RememberChecked(QAbstractButton* button, const char* key);
