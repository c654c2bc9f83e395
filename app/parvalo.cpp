// Entry point: the command line, the application object, its title and help file, and the
// main window.
#include "CommandLine.h"
#include "FileNames.h"
#include "Forms.h"
#include "Main.h"
#include "about.h"

#include <cstdio>
#include <memory>

namespace {
// The arguments after the program's name, from their bytes: a file name need not be UTF-8.
QStringList Arguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << FileNameFromBytes(argv[i]);
    return args;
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
    TApplication app(argc, argv);
    // The toolkit has taken its own options (-platform, -style, ...) out of the arguments by now.
    const TCommandLine line = ReadCommandLine(Arguments(argc, argv));
    if (line.Action == TAction::caWrong) {
        std::fprintf(stderr, "%s\nusage: parvalo [FILE]\n", PrintableFileName(line.Message).toLocal8Bit().constData());
        return 2;
    }
    try {
        Application->Title = QStringLiteral("Parvalo");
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
