// The command line of parvalo-batch: each command declares its options and operands; one
// parser reads them, answers --help, and names what is wrong in a one-line message.
#pragma once

#include "Imageprocessing.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

struct TBatchOption {
    const char* Name;  // with its dashes: "--clusters"
    const char* Value; // what the usage calls the value ("N"), or nullptr: a flag without one
    const char* Help;
    bool Required = false;
    const char* Short = nullptr; // a second spelling of one letter ("-j"), or nullptr
};

class TBatchArgs;

struct TBatchCommand {
    const char* Name;
    const char* Operands; // "IN OUT": that many operands, in that order
    const char* Summary;  // one sentence for --help
    std::vector<TBatchOption> Options;
    int (*Run)(const TBatchArgs& args);
    // The command's form for many files, "IN...", when it has one: these options besides the
    // others, the first of them selecting it and the rest taken only with it.
    std::vector<TBatchOption> FolderOptions = {};
};

// What the parser read for one command. The number helpers report a bad value themselves,
// so a command returns 2 when one says false.
class TBatchArgs {
public:
    const TBatchCommand* Command = nullptr;
    QStringList Operands;

    bool Has(const char* name) const { return Values.count(QString::fromLatin1(name)) != 0; }
    // Whether the line chose the command's form for many files.
    bool Folder() const { return Command && !Command->FolderOptions.empty() && Has(Command->FolderOptions.front().Name); }
    QString Value(const char* name, const QString& fallback = {}) const;
    // A whole number in [low, high]; the value stays as it was when the option is absent.
    bool Number(const char* name, qint64 low, qint64 high, qint64& value) const;
    // "--channel" by name; luminosity when absent.
    bool Channel(TChannel& channel) const;
    // "parvalo-batch: MESSAGE" and the usage line of the command's form in use on stderr; returns 2.
    int Fail(const QString& message) const;

    std::map<QString, QString> Values;
};

// The usage line of a command: its name, options (required ones bare, others in brackets)
// and operands.
QString Synopsis(const TBatchCommand& command);
// The usage line of its form for many files: as Synopsis, with the options of that form
// and "IN..."; empty for a command without one.
QString FolderSynopsis(const TBatchCommand& command);
// The option as its line of help names it: "--clusters N", "-j N, --jobs N".
QString Listed(const TBatchOption& option);
// The options as a usage line shows them, each after a space.
QString OptionsSynopsis(const std::vector<TBatchOption>& options);
// The usage lines, the summary and one line per option, as --help prints it.
QString CommandHelp(const TBatchCommand& command);
// Reads ARGS (what follows the command's name) into OUT. "--opt=value" is "--opt value";
// after "--" everything is an operand; of help and a wrong word, the first in the line
// counts. Returns kRunCommand when the command should run, else the exit status: 0 once
// "--help" or "-h" has printed the command's help on stdout, 2 once a message has named
// what is wrong.
constexpr int kRunCommand = -1;
int ParseBatchArgs(const TBatchCommand& command, const QStringList& args, TBatchArgs& out);

// "parvalo-batch: " and the message, one line on stderr.
void BatchMessage(const QString& message);
