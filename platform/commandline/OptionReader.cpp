#include "OptionReader.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

// QCommandLineParser takes "-name" and "--h" for "--name" and "-h", and of an unknown option
// keeps only its name, without its dashes or its place. So the words it is not to read as
// they are reach it as stand-ins, a prefix and a number: it takes one as the value where an
// option wants one, and otherwise reports it, in order, as an unknown option. The prefix is
// one that no word of the line holds, so that the parser meets it on stand-ins alone.
QString StandInPrefix(const QStringList& args)
{
    QString prefix = QStringLiteral("--#");
    while (std::any_of(args.begin(), args.end(), [&](const QString& a) { return a.contains(prefix); }))
        prefix += u'#';
    return prefix;
}

QString ParserName(const QString& spelling)
{
    return spelling.mid(spelling.startsWith(QLatin1String("--")) ? 2 : 1);
}

} // namespace

void TOptionReader::Add(const QStringList& spellings, TOptionValue value)
{
    Options.push_back({spellings, value});
}

const TOptionReader::TOption* TOptionReader::Spelt(const QString& word) const
{
    for (const TOption& o : Options)
        if (o.Spellings.contains(word))
            return &o;
    return nullptr;
}

const TOptionReader::TOption* TOptionReader::Named(const QString& parserName) const
{
    for (const TOption& o : Options)
        for (const QString& s : o.Spellings)
            if (ParserName(s) == parserName)
                return &o;
    return nullptr;
}

TOptionLine TOptionReader::Read(const QStringList& args) const
{
    QCommandLineParser parser;
    for (const TOption& o : Options) {
        QStringList names;
        for (const QString& s : o.Spellings)
            names << ParserName(s);
        parser.addOption(QCommandLineOption(names, QString(), o.Value == TOptionValue::ovTaken ? QStringLiteral("value") : QString()));
    }

    // The words as the parser reads them: operands, "--" and the options as spelt here, with
    // or without a joined value, stay; every other word that starts with a dash becomes a
    // stand-in.
    const QString prefix = StandInPrefix(args);
    std::vector<qsizetype> standIns; // their places in the line
    QStringList words{QString()};    // where the parser expects the program's name
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const qsizetype eq = a.indexOf(u'=');
        const TOption* option = Spelt(eq < 0 ? a : a.left(eq));
        // "-j4": a short option with its value joined, which the parser reads as "-j=4".
        const TOption* joinedShort = !option && a.size() > 2 && a[1] != u'-' ? Spelt(a.left(2)) : nullptr;
        if (!a.startsWith(u'-') || a == QLatin1String("-") || a == QLatin1String("--")
            || (option && (eq < 0 || option->Value == TOptionValue::ovTaken))
            || (joinedShort && joinedShort->Value == TOptionValue::ovTaken)) {
            words << a;
        } else {
            words << prefix + QString::number(standIns.size());
            standIns.push_back(i);
        }
    }
    // Only unknown options and a missing value can go wrong now; both are named below.
    parser.parse(words);

    const auto place = [&](const QString& standIn) { return standIns[standIn.mid(prefix.size()).toLongLong()]; };
    const auto text = [&](const QString& word) { return word.startsWith(prefix) ? args[place(word)] : word; };
    TOptionLine line;
    const QStringList found = parser.optionNames();
    for (const QString& name : found) {
        const TOption* option = Named(name);
        const QString& known = option->Spellings.first();
        line.Given << known;
        const QStringList values = parser.values(name);
        line.Values[known] = values.isEmpty() ? QString() : text(values.last());
    }
    for (const QString& operand : parser.positionalArguments())
        line.Operands << text(operand);
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
        line.Stray = place(QStringLiteral("--") + unknown.first());
    // A missing value can only be that of the last word: every other takes the word after it.
    if (!found.isEmpty()) {
        const TOption* last = Named(found.last());
        qsizetype times = 0;
        for (const QString& name : found)
            times += Named(name) == last;
        if (last->Value == TOptionValue::ovTaken && parser.values(found.last()).size() < times)
            line.Unfinished = args.last();
    }
    return line;
}
