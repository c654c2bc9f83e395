/*
 * Parses the arguments into an action, absolute file paths and an error text, supplies the help
 * text, and passes the paths to the main window's drop handler. Parsing opens nothing and does not
 * check that a file exists.
 */
#include "CommandLine.h"

#include "Forms.h"
#include "Main.h"

#include <QFileInfo>

TCommandLine ReadCommandLine(const QStringList& args)
{
    TCommandLine line;
    bool optionsEnd = false;
    for (const QString& a : args) {
        // A lone "-" counts as a file name, and so does everything after "--": "-- -h" gives the
        // file "-h", not help.
        if (optionsEnd || !a.startsWith(u'-') || a == QLatin1String("-")) {
            line.Files << QFileInfo(a).absoluteFilePath();
        } else if (a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Returning at once discards files and any earlier error, so "--bad --help" still asks
            // for help.
            return {TCommandLine::TAction::caHelp, {}, {}};
        } else if (a == QLatin1String("--version")) {
            return {TCommandLine::TAction::caVersion, {}, {}};
        } else if (line.Message.isEmpty()) {
            // Only the first unknown option is reported; the loop goes on because a later --help
            // or --version must still win.
            line.Action = TCommandLine::TAction::caWrong;
            line.Message = QStringLiteral("parvalo: unknown option '%1'").arg(a);
        }
    }
    return line;
}

QString CommandLineHelp()
{
    return QStringLiteral("usage: parvalo [FILE]\n"
                          "       parvalo --help | --version\n"
                          "\n"
                          "Divides a picture into regions of similar colour. FILE, if given, is opened at start\n"
                          "as if it had been dropped on the window (of several files, the first).\n"
                          "\n"
                          "Reads Windows bitmaps, JPEG, GIF, PNG, TIFF, WebP, icons and Windows metafiles;\n"
                          "writes PNG, TIFF, WebP, Windows bitmaps, GIF and JPEG. The manual is under Help, Contents (F1).\n");
}

void OpenAtStart(TMainForm& form, const QStringList& files)
{
    ShowingExceptions([&] { form.WMDropFiles(files); });
}
