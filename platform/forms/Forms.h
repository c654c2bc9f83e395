// The application object: title, help file, message boxes, help requests, and a message
// loop that shows what any handler throws in the standard exception box and carries on.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <initializer_list>

class QWidget;

// Asks each window to close, then destroys it whether or not it agreed: first those given,
// in order, then the other windows Owner owns. Windows already gone are passed over.
void DestroyWindows(QWidget* Owner, std::initializer_list<QWidget*> First);

// Message box flags and results, as the program's message boxes use them.
enum : int {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Help commands.
enum : int { HELP_CONTEXT = 1, HELP_FINDER = 11 };

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    QString Title;
    QString HelpFile;

    // A modal message box. "\r\n" in the text shows as a line break. Returns IDOK etc.
    int MessageBox(const QString& text, const QString& caption, int flags = MB_OK);
    // The standard exception box: the message, with "." appended when its last character
    // sorts after "."; the title as caption; an error icon; OK.
    void ShowException(const std::exception& e);
    // The text the exception box shows for a message.
    static QString ExceptionText(const QString& message);

    // A help request. While a form that registered a help handler is the active window,
    // that handler gets the request first and completes it; otherwise it goes to HelpHandler.
    bool HelpCommand(int command, long data);
    bool HelpContext(long context) { return HelpCommand(HELP_CONTEXT, context); }
    // The help engine: opens the help file's contents or a topic. The help viewer
    // (HelpViewer.h) from the start; tests may replace it.
    std::function<bool(const QString& helpFile, int command, long data)> HelpHandler;
    // Registers the help handler of a form (the form's OnHelp); removed with the form.
    void SetFormHelpHandler(QWidget* form, std::function<bool(int command, long data)> handler);

    // Replaces every message box of the program (tests record them; nothing modal opens).
    // It gets the text as given, the caption and the flags, and returns the button pressed.
    static std::function<int(const QString& text, const QString& caption, int flags)> MessageBoxHook;

    bool notify(QObject* receiver, QEvent* event) override;
};

// The application object, set by its constructor.
extern TApplication* Application;

// Runs a handler and shows what it throws in the exception box, as the message loop would.
// Catching at the handler's edge keeps exceptions out of Qt's own frames (the action or event
// code that called the handler), whose clean-up an unwinding exception would skip.
template <class F> void ShowingExceptions(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        if (Application)
            Application->ShowException(e);
    }
}
