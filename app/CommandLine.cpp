/*
 * Turns the program's arguments into an action with files and a message, supplies the help text,
 * and passes the files to the main window as a drop.
 */
#include "CommandLine.h"

#include "FileNames.h"
#include "Forms.h"
#include "Main.h"
#include "OptionReader.h"

TCommandLine ReadCommandLine(const QStringList& args)
{
    const QString help = QStringLiteral("--help"), version = QStringLiteral("--version");
    TOptionReader reader;
    reader.Add({help, QStringLiteral("-h")});
    reader.Add({version});
    const TOptionLine read = reader.Read(args);
    // Only two options are registered, so a first one that is not help must be version. Returning
    // here leaves Files and Message empty, even when files or an unknown option were given too.
    if (!read.Given.isEmpty())
        return {read.Given.first() == help ? TCommandLine::TAction::caHelp : TCommandLine::TAction::caVersion, {}, {}};
    TCommandLine line;
    for (const QString& file : read.Operands)
        line.Files << AbsoluteFileName(file);
    // Stray is an index into args, negative when no option was unknown. Files stays filled even
    // for a wrong line.
    if (read.Stray >= 0) {
        line.Action = TCommandLine::TAction::caWrong;
        line.Message = QStringLiteral("parvalo: unknown option '%1'").arg(args[read.Stray]);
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
