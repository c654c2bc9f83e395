// Entry point: the command line, the application object, its title and help file, and the
// main window.
#include "CommandLine.h"
#include "FileNames.h"
#include "Forms.h"
#include "Main.h"
#include "about.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// The arguments after the program's name, from their bytes: a file name need not be UTF-8.
QStringList Arguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << FileNameFromBytes(argv[i]);
    return args;
}

// ---- Starting without a display ----
//
// When no platform plugin can be started, Qt prints notes of its own and ends the process
// with abort(). While the application is made, its notes are held back; if it gives up, one
// line names the display instead and the program ends with status 1. Otherwise the notes are
// passed on as they came.

// The value of a toolkit option (-platform, -display) on the command line, or empty.
QByteArray ToolkitOption(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            break;
        if (arg[0] == '-' && std::strcmp(arg + (arg[1] == '-' ? 2 : 1), name) == 0)
            return argv[i + 1];
    }
    return {};
}

// What to say when the platform cannot be started: the display it would have used.
QString NoDisplayMessage(int argc, char** argv)
{
    QByteArray platform = ToolkitOption(argc, argv, "platform");
    if (platform.isEmpty())
        platform = qgetenv("QT_QPA_PLATFORM");
    QString why;
    if (platform.isEmpty() || platform.startsWith("xcb")) {
        // Also where Qt tries Wayland first: X is the platform it falls back on.
        QByteArray display = ToolkitOption(argc, argv, "display");
        if (display.isEmpty())
            display = qgetenv("DISPLAY");
        why = display.isEmpty() ? QStringLiteral("cannot open a display (DISPLAY is not set)")
                                : QStringLiteral("cannot open the display '%1' (no X server accepted a connection there)")
                                      .arg(FileNameFromBytes(display));
    } else if (platform.startsWith("wayland")) {
        const QByteArray display = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "wayland-0" : qgetenv("WAYLAND_DISPLAY");
        why = QStringLiteral("cannot open the display '%1' (no Wayland compositor accepted a connection there)")
                  .arg(FileNameFromBytes(display));
    } else {
        why = QStringLiteral("cannot open a display (the platform '%1' could not be started)").arg(FileNameFromBytes(platform));
    }
    return QStringLiteral("parvalo: ") + why + QStringLiteral("; parvalo-batch works without one");
}

struct THeldNote {
    QtMsgType Type;
    QByteArray Category;
    QString Text;
};
std::vector<THeldNote> HeldNotes;
QByteArray NoDisplayText;

void HoldStartupNote(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NoDisplayText.constData());
        std::fflush(stdout);
        std::fflush(stderr);
        // Not exit(): the application is half made, and nothing of it is to be destroyed.
        std::_Exit(1);
    }
    HeldNotes.push_back({type, context.category, text});
}

// Makes the application, or ends the program with a message if there is no display.
std::unique_ptr<TApplication> StartApplication(int& argc, char** argv)
{
    NoDisplayText = PrintableFileName(NoDisplayMessage(argc, argv)).toLocal8Bit();
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartupNote);
    auto app = std::make_unique<TApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const THeldNote& note : HeldNotes)
        qt_message_output(note.Type, QMessageLogContext(nullptr, 0, nullptr, note.Category.constData()), note.Text);
    HeldNotes.clear();
    return app;
}
} // namespace

int main(int argc, char** argv)
{
    // Help and version need no display, so they are answered before the application is made.
    using TAction = TCommandLine::TAction;
    const TCommandLine first = ReadCommandLine(Arguments(argc, argv));
    const TAction early = first.Action;
    if (early == TAction::caHelp) {
        std::fputs(CommandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early == TAction::caVersion) {
        std::printf("parvalo %s\n", PARVALO_VERSION);
        return 0;
    }
    // The toolkit's own options are known only to the application; without a display it
    // cannot be made, so a wrong option is reported here rather than as a missing display.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                         || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (early == TAction::caWrong && !display) {
        std::fprintf(stderr, "%s\nusage: parvalo [FILE]\n", PrintableFileName(first.Message).toLocal8Bit().constData());
        return 2;
    }
    const std::unique_ptr<TApplication> app = StartApplication(argc, argv);
    // The toolkit has taken its own options (-platform, -style, ...) out of the arguments by now.
    const TCommandLine line = ReadCommandLine(Arguments(argc, argv));
    if (line.Action == TAction::caWrong) {
        std::fprintf(stderr, "%s\nusage: parvalo [FILE]\n", PrintableFileName(line.Message).toLocal8Bit().constData());
        return 2;
    }
    try {
        Application->Title = QStringLiteral("Parvalo");
        // The window's place and the View items are remembered under these names.
        QCoreApplication::setOrganizationName(QStringLiteral("Parvalo"));
        QCoreApplication::setApplicationName(QStringLiteral("parvalo"));
        Application->HelpFile = QStringLiteral("PARVALO.HLP");
        TApplication::setWindowIcon(ProgramEmblem());
        TApplication::setDesktopFileName(QStringLiteral(PARVALO_DESKTOP_ID));
        std::unique_ptr<TMainForm> form(MainForm = new TMainForm(nullptr));
        form->show();
        if (!line.Files.isEmpty())
            OpenAtStart(*form, line.Files);
        TApplication::exec();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
