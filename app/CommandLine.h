// The command line of parvalo: --help, --version, and files to open at start as if they had
// been dropped on the window.
#pragma once

#include <QString>
#include <QStringList>

class TMainForm;

struct TCommandLine {
    enum class TAction { caRun, caHelp, caVersion, caWrong };
    TAction Action = TAction::caRun;
    QStringList Files;     // absolute paths, in the order given
    QString Message;       // for caWrong: what is wrong, one line
};

// Reads the arguments after the program's name. "--help" or "-h" and "--version" (the first
// of them) win over anything else; an unknown option makes the line wrong; "--" ends the options.
TCommandLine ReadCommandLine(const QStringList& args);
QString CommandLineHelp();

// Opens the first of the files as a drop of them does, with errors in the same boxes.
void OpenAtStart(TMainForm& form, const QStringList& files);
