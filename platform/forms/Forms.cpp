/*
 * Holds the application-wide services: message boxes, the display of exceptions, the routing of
 * help requests and the orderly closing of windows. Exceptions from event handlers are caught in
 * notify, those from threads come through a handler installed by the constructor, and both end in
 * the same error box. Help requests go to the active window's registered handler, or else to the
 * general help engine.
 */
#include "Forms.h"

#include "HelpViewer.h"
#include "Thread.h"
#include "Types.h"

#include <QFont>
#include <QHash>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>
#include <new>

TApplication* Application = nullptr;
std::function<int(const QString&, const QString&, int)> TApplication::MessageBoxHook;

namespace {
struct FormHelp {
    QPointer<QWidget> Form;
    std::function<bool(int, long)> Handler;
};
// Created on first use and shared by the whole program. The QPointer in an entry turns null when
// its form is deleted, so a stale entry matches no window.
QList<FormHelp>& FormHelpHandlers()
{
    static QList<FormHelp> handlers;
    return handlers;
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
    // The windows are laid out for the narrow "MS Sans Serif" face; on Linux the fonts of the
    // same widths stand in for it, so captions fit their controls.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans Condensed")});
    HelpHandler = &THelpViewer::HelpRequest;
    // The exception arrives without its type, and rethrowing it here recovers that. What does not
    // derive from std::exception is dropped without a message.
    TThread::ExceptionHandler = [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            if (Application)
                Application->ShowException(x);
        } catch (...) {
        }
    };
}

TApplication::~TApplication()
{
    // The help window is a widget, so it has to go while the QApplication base still exists.
    THelpViewer::Release();
    if (Application == this)
        Application = nullptr;
}

int TApplication::MessageBox(const QString& text, const QString& caption, int flags)
{
    if (MessageBoxHook)
        return MessageBoxHook(text, caption, flags);
    QMessageBox box(activeWindow());
    box.setWindowTitle(caption);
    box.setText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The flags pack two choices: the icon in bits 4 to 7, the buttons in bits 0 to 3. 0x34 is
    // thus a warning icon with Yes and No.
    switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (flags & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}

// "Disk full" gains a full stop, since "l" sorts after it. "Done." and "Done!" stay as they are,
// because "." is not after itself and "!" sorts before it.
QString TApplication::ExceptionText(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        text += u'.';
    return text;
}

void TApplication::ShowException(const std::exception& e)
{
    QString message;
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        message = ours->Message;
    else if (dynamic_cast<const std::bad_alloc*>(&e))
        message = QString::fromLatin1(Messages::OutOfMemory);
    else
        message = QString::fromLocal8Bit(e.what());
    MessageBox(ExceptionText(message), Title, MB_OK | MB_ICONERROR);
}

void TApplication::SetFormHelpHandler(QWidget* form, std::function<bool(int, long)> handler)
{
    auto& list = FormHelpHandlers();
    // Removing the form's old entry first keeps one handler per form, and entries of deleted forms
    // go along with it. An empty handler just unregisters.
    list.removeIf([form](const FormHelp& h) { return !h.Form || h.Form == form; });
    if (handler)
        list.append({form, std::move(handler)});
}

bool TApplication::HelpCommand(int command, long data)
{
    QWidget* active = activeWindow();
    for (const FormHelp& h : FormHelpHandlers())
        if (h.Form && h.Form == active)
            return h.Handler(command, data);
    return HelpHandler ? HelpHandler(HelpFile, command, data) : false;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

void DestroyWindows(QWidget* Owner, std::initializer_list<QWidget*> First)
{
    // Closing or deleting one window may destroy another in the list; the guarded pointers then
    // turn null and the loop passes over it.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : First)
        if (window)
            windows.append(window);
    // Plain child widgets are left to Owner. Windows already in First are skipped, so that they
    // keep their given place and are not listed twice.
    for (QWidget* child : Owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow() && !std::count(First.begin(), First.end(), child))
            windows.append(child);
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        window->close();
        // If close() already deleted the window, the pointer is null here and the delete does
        // nothing.
        delete window.data();
    }
}
