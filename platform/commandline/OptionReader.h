// The option rules the command lines of parvalo and parvalo-batch share, read by
// QCommandLineParser. Options may stand anywhere among the operands; "--" ends them and "-"
// is an operand. An option is spelt exactly as declared ("--threads", "-h"): "-threads" and
// "--h" are no spellings of anything. One that takes a value has it as "--name value" or
// "--name=value" (a short one, "-j", also as "-j value", "-j=value" or "-jvalue"), and the
// value may be any word, one with dashes or "--" too.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// What one command line gave.
struct TOptionLine {
    QStringList Given;                 // the options, each by its first spelling, in the order given
    std::map<QString, QString> Values; // by first spelling: the last value given, "" for an option without one
    QStringList Operands;
    qsizetype Stray = -1;              // the place in the line of the first word that starts with a dash and
                                       // is neither an option nor a value; -1 when there is none
    QString Unfinished;                // the option that ends the line without the value it takes, as typed

    bool Has(const QString& option) const { return Values.count(option) != 0; }
};

enum class TOptionValue { ovNone, ovTaken };

class TOptionReader {
public:
    // An option by its spellings with their dashes, first the one it is known by: {"--help", "-h"}.
    void Add(const QStringList& spellings, TOptionValue value = TOptionValue::ovNone);
    // Reads ARGS, the words after the program's (or the command's) name.
    TOptionLine Read(const QStringList& args) const;

private:
    struct TOption {
        QStringList Spellings;
        TOptionValue Value;
    };
    const TOption* Spelt(const QString& word) const;
    const TOption* Named(const QString& parserName) const;

    std::vector<TOption> Options;
};
