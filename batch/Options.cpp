/*
 * Reads the words after a command's name into a TBatchArgs, and builds usage lines and help from
 * the same option table, so that what is parsed and what is shown agree. ParseBatchArgs gives the
 * declared spellings to a TOptionReader, answers help or the first wrong word, then checks options
 * and operands for the form the line chose. Number and Channel turn stored text into typed values
 * on request. Errors go through Fail, which needs Command to be set.
 */
#include "Options.h"

#include "FileNames.h"
#include "OptionReader.h"

#include <cstdio>
#include <limits>

namespace {

const TBatchOption kHelpOption = {"--help", nullptr, "print this help and exit"};

void Print(std::FILE* to, const QString& text)
{
    std::fputs(PrintableFileName(text).toLocal8Bit().constData(), to);
}

// The spelling is passed apart from the option so that either one can carry the value's name: with
// Value "N", "-j" gives "-j N". A flag gives its spelling alone.
QString Placed(const char* name, const TBatchOption& o)
{
    QString s = QString::fromLatin1(name);
    if (o.Value)
        s += u' ' + QString::fromLatin1(o.Value);
    return s;
}

QString Placed(const TBatchOption& o)
{
    return Placed(o.Name, o);
}

std::vector<TBatchOption> AllOptions(const TBatchCommand& command)
{
    std::vector<TBatchOption> all = command.Options;
    all.insert(all.end(), command.FolderOptions.begin(), command.FolderOptions.end());
    return all;
}

// Searches the command's own vectors, not the copy AllOptions makes, since the pointer returned
// must outlive this call.
const TBatchOption* Find(const TBatchCommand& command, const QString& name)
{
    for (const auto* options : {&command.Options, &command.FolderOptions})
        for (const TBatchOption& o : *options)
            if (name == QLatin1String(o.Name) || (o.Short && name == QLatin1String(o.Short)))
                return &o;
    return nullptr;
}

const char* const kFolderOperands = "IN...";

} // namespace

void BatchMessage(const QString& message)
{
    Print(stderr, QStringLiteral("parvalo-batch: ") + message + u'\n');
}

QString Listed(const TBatchOption& o)
{
    return o.Short ? Placed(o.Short, o) + QStringLiteral(", ") + Placed(o) : Placed(o);
}

// Each entry brings its leading space, so the result can follow a name directly and an empty list
// adds nothing. The short spelling wins where there is one: an optional "-j N" gives " [-j N]".
QString OptionsSynopsis(const std::vector<TBatchOption>& options)
{
    QString s;
    for (const TBatchOption& o : options) {
        const QString placed = Placed(o.Short ? o.Short : o.Name, o);
        s += o.Required ? u' ' + placed : QStringLiteral(" [") + placed + u']';
    }
    return s;
}

QString Synopsis(const TBatchCommand& command)
{
    QString s = QString::fromLatin1(command.Name) + OptionsSynopsis(command.Options);
    // Operands may be an empty string, which adds no trailing space, but not nullptr, as it is
    // dereferenced here.
    if (*command.Operands)
        s += u' ' + QString::fromLatin1(command.Operands);
    return s;
}

QString FolderSynopsis(const TBatchCommand& command)
{
    if (command.FolderOptions.empty())
        return {};
    // The option that selects the form stands bare: it is what makes the form.
    std::vector<TBatchOption> options = command.FolderOptions;
    // Set on the copy, so the command's own declaration keeps its flag.
    options.front().Required = true;
    return QString::fromLatin1(command.Name) + OptionsSynopsis(command.Options) + OptionsSynopsis(options) + u' '
           + QString::fromLatin1(kFolderOperands);
}

QString CommandHelp(const TBatchCommand& command)
{
    QString s = QStringLiteral("usage: parvalo-batch ") + Synopsis(command) + u'\n';
    if (!command.FolderOptions.empty())
        s += QStringLiteral("       parvalo-batch ") + FolderSynopsis(command) + u'\n';
    s += u'\n' + QString::fromLatin1(command.Summary) + u'\n';
    if (!command.FolderOptions.empty())
        s += QStringLiteral("\nWith %1 DIR, every IN is written to DIR/NAME.EXT (NAME: IN's name without its extension), "
                            "and {} in a file option's name stands for NAME; what a file prints on stdout follows a line "
                            "'file: IN', file by file in the order given.\n")
                 .arg(QString::fromLatin1(command.FolderOptions.front().Name));
    s += QStringLiteral("\noptions:\n");
    std::vector<TBatchOption> all = AllOptions(command);
    all.push_back(kHelpOption);
    // The widest entry is found first, then each is padded to it plus 2: if that is "--clusters
    // N", 12 characters, the help texts start after 2 + 14 = 16.
    qsizetype width = 0;
    for (const TBatchOption& o : all)
        width = std::max(width, Listed(o).size());
    for (const TBatchOption& o : all)
        s += QStringLiteral("  ") + Listed(o).leftJustified(width + 2) + QString::fromLatin1(o.Help) + u'\n';
    return s;
}

QString TBatchArgs::Value(const char* name, const QString& fallback) const
{
    const auto it = Values.find(QString::fromLatin1(name));
    return it == Values.end() ? fallback : it->second;
}

int TBatchArgs::Fail(const QString& message) const
{
    BatchMessage(message);
    Print(stderr, QStringLiteral("usage: parvalo-batch ") + (Folder() ? FolderSynopsis(*Command) : Synopsis(*Command)) + u'\n');
    return 2;
}

// An absent option counts as success, so the caller sets its default in value beforehand. Text
// that is no number or overflows qint64 fails like one out of range, and value then keeps what it
// had.
bool TBatchArgs::Number(const char* name, qint64 low, qint64 high, qint64& value) const
{
    if (!Has(name))
        return true;
    const QString text = Value(name);
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok && v >= low && v <= high) {
        value = v;
        return true;
    }
    // The largest qint64 as high means no upper bound, so the message leaves it out: --min-pixels
    // 0 is told "at least 1".
    const QString want = high == std::numeric_limits<qint64>::max()
                             ? QStringLiteral("a whole number of at least %1").arg(low)
                             : QStringLiteral("a whole number between %1 and %2").arg(low).arg(high);
    Fail(QStringLiteral("bad value '%1' for %2: want %3").arg(text, QString::fromLatin1(name), want));
    return false;
}

bool TBatchArgs::Channel(TChannel& channel) const
{
    // The index is cast to TChannel, so the names must stand in the order of its values: "blue",
    // at 3, becomes TChannel(3).
    static const char* const kChannelNames[] = {"luminosity", "red", "green", "blue"};
    if (!Has("--channel")) {
        channel = TChannel::chLuminosity;
        return true;
    }
    const QString name = Value("--channel");
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kChannelNames[i])) {
            channel = TChannel(i);
            return true;
        }
    Fail(QStringLiteral("unknown channel: %1 (want luminosity, red, green or blue)").arg(name));
    return false;
}

int ParseBatchArgs(const TBatchCommand& command, const QStringList& args, TBatchArgs& out)
{
    // Set before anything can fail, because Fail reads it for the usage line. Only the address is
    // kept, so command must outlive out.
    out.Command = &command;
    const QString help = QString::fromLatin1(kHelpOption.Name);
    TOptionReader reader;
    reader.Add({help, QStringLiteral("-h")});
    for (const TBatchOption& o : AllOptions(command)) {
        QStringList spellings{QString::fromLatin1(o.Name)};
        if (o.Short)
            spellings << QString::fromLatin1(o.Short);
        reader.Add(spellings, o.Value ? TOptionValue::ovTaken : TOptionValue::ovNone);
    }
    // Stray is the index of the first wrong word, negative when there is none. For "--bogus
    // --help" it is 0, so the second reading below gets no words and finds no help; for "--help
    // --bogus" it is 1 and help is printed.
    const TOptionLine line = reader.Read(args);
    // Whichever comes first, help or a wrong word, is answered: help only where the words
    // before it are right.
    if ((line.Stray < 0 ? line : reader.Read(args.first(line.Stray))).Has(help)) {
        Print(stdout, CommandHelp(command));
        return 0;
    }
    if (line.Stray >= 0) {
        // Cut at the first '=', so that "--overwrite=yes" is looked up as "--overwrite" and, where
        // that is a declared flag, told that it takes no value.
        const QString name = args[line.Stray].section(u'=', 0, 0);
        // A declared option is a wrong word only with a value it does not take.
        return out.Fail((Find(command, name) ? QStringLiteral("option '%1' takes no value") : QStringLiteral("unknown option '%1'"))
                            .arg(name));
    }
    if (!line.Unfinished.isEmpty())
        return out.Fail(QStringLiteral("option '%1' needs a value").arg(line.Unfinished));
    // Folder() looks in Values, so from here on it can tell the form, for the branch below and for
    // the usage line that Fail prints.
    out.Values = line.Values;
    out.Operands = line.Operands;
    for (const TBatchOption& o : command.Options)
        if (o.Required && !out.Has(o.Name))
            return out.Fail(QStringLiteral("%1 needs %2").arg(QString::fromLatin1(command.Name), Placed(o)));
    if (out.Folder()) {
        const QString selector = QString::fromLatin1(command.FolderOptions.front().Name);
        if (out.Operands.isEmpty())
            return out.Fail(QStringLiteral("%1 takes 1 or more files (%2) with %3, not 0")
                                .arg(QString::fromLatin1(command.Name), QString::fromLatin1(kFolderOperands), selector));
        if (out.Operands.contains(QString()))
            return out.Fail(QStringLiteral("IN is an empty file name"));
        return kRunCommand;
    }
    for (const TBatchOption& o : command.FolderOptions)
        if (out.Has(o.Name))
            return out.Fail(QStringLiteral("%1 needs %2").arg(QString::fromLatin1(o.Name), Placed(command.FolderOptions.front())));
    // Operands gives both the count and the names for messages: "IN OUT" wants 2 files, and an
    // empty second one is reported as OUT. An empty Operands splits into nothing and wants 0.
    const QStringList wanted = QString::fromLatin1(command.Operands).split(u' ', Qt::SkipEmptyParts);
    if (out.Operands.size() != wanted.size())
        return out.Fail(QStringLiteral("%1 takes %2 (%3), not %4")
                            .arg(QString::fromLatin1(command.Name),
                                 wanted.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(wanted.size()),
                                 wanted.join(u' '), QString::number(out.Operands.size())));
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (out.Operands[i].isEmpty())
            return out.Fail(QStringLiteral("%1 is an empty file name").arg(wanted[i]));
    return kRunCommand;
}
