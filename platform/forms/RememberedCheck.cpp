/*
 * Loads a checkable object's state from QSettings and writes back each later toggle, through one
 * template behind both overloads.
 */
#include "RememberedCheck.h"

#include <QAbstractButton>
#include <QAction>
#include <QSettings>

namespace {
template <class TCheckable> void Remember(TCheckable* checkable, const char* key)
{
    checkable->setChecked(QSettings().value(QLatin1String(key), false).toBool());
    // Connected after setChecked, so restoring writes nothing back. The lambda keeps only the
    // pointer, so key must outlive checkable.
    QObject::connect(checkable, &TCheckable::toggled, checkable,
                     [key](bool checked) { QSettings().setValue(QLatin1String(key), checked); });
}
} // namespace

void RememberChecked(QAction* action, const char* key) { Remember(action, key); }
void RememberChecked(QAbstractButton* button, const char* key) { Remember(button, key); }
