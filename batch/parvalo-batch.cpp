// parvalo-batch: the program's conversions and segmentations from a shell.
#include "Commands.h"

#include "FileNames.h"
#include "Parallel.h"
#include "Types.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Options every command takes.
const TBatchOption kThreadsOption = {"--threads", "N", "threads the scans use, 1 to 1024 (default: every core)"};
const TBatchOption kTimingsOption = {"--timings", nullptr, "prints the wall time of each phase on stderr: read, segment, objects (with --objects), write"};

// Usage and help list the commands in this order, and main looks names up here: a command missing
// from the table cannot be run.
const TBatchCommand* const kCommands[] = {&ConvertCommand, &HistogramCommand, &ThresholdCommand, &ClusterCommand};

QString Usage()
{
    QString s;
    QStringList writing;
    for (const TBatchCommand* c : kCommands) {
        s += (s.isEmpty() ? QStringLiteral("usage: ") : QStringLiteral("       ")) + QStringLiteral("parvalo-batch ")
             + Synopsis(*c) + u'\n';
        if (!c->FolderOptions.empty())
            writing << QString::fromLatin1(c->Name);
    }
    // The commands that write share their form for many files: one line for all.
    std::vector<TBatchOption> folder = FolderOptions;
    folder.front().Required = true;
    s += QStringLiteral("       parvalo-batch %1 [OPTIONS]%2 IN...\n").arg(writing.join(u'|'), OptionsSynopsis(folder));
    return s + QStringLiteral("       parvalo-batch COMMAND --help\n       parvalo-batch --help | --version\n");
}

QString Help()
{
    QString s = Usage() + QStringLiteral("\nDivides pictures into regions of similar colour, as Parvalo does, from a shell.\n\ncommands:\n");
    for (const TBatchCommand* c : kCommands)
        s += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c->Name).leftJustified(12), QString::fromLatin1(c->Summary));
    s += QStringLiteral("\noptions of every command:\n");
    qsizetype width = 0;
    for (const TBatchOption* o : {&kThreadsOption, &kTimingsOption})
        width = std::max(width, Listed(*o).size());
    for (const TBatchOption& o : FolderOptions)
        width = std::max(width, Listed(o).size());
    const auto list = [&](const TBatchOption& o) {
        s += QStringLiteral("  %1%2\n").arg(Listed(o).leftJustified(width + 2), QString::fromLatin1(o.Help));
    };
    for (const TBatchOption* o : {&kThreadsOption, &kTimingsOption})
        list(*o);
    s += QStringLiteral("\noptions of the commands that write, for many files (IN... with --out-dir):\n");
    for (const TBatchOption& o : FolderOptions)
        list(o);
    return s + QStringLiteral("\nOptions take their value as '--opt value' or '--opt=value'; '--' ends the options.\n"
                              "Exit status: 0 done, 1 a file could not be read or written, 2 wrong arguments.\n");
}

int Run(const TBatchCommand& command, const QStringList& args)
{
    TBatchCommand withCommon = command;
    withCommon.Options.push_back(kThreadsOption);
    withCommon.Options.push_back(kTimingsOption);
    TBatchArgs parsed;
    if (const int status = ParseBatchArgs(withCommon, args, parsed); status != kRunCommand)
        return status;
    qint64 threads = 0;
    if (!parsed.Number("--threads", 1, 1024, threads))
        return 2;
    SetScanThreads(unsigned(threads));
    StartPhases(parsed.Has("--timings"));
    try {
        return command.Run(parsed);
    } catch (const std::exception&) {
        BatchMessage(FailureMessage(std::current_exception()));
    }
    return 1;
}

// Qt's own notes (a missing runtime folder, platform details) are no business of a script:
// standard error carries the commands' messages only. Critical and fatal ones still show.
void DropQtNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Metafiles draw their text through Qt's fonts, which need a QGuiApplication. With no
    // platform chosen, it draws offscreen, so that no display is needed.
    qInstallMessageHandler(DropQtNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // From the bytes of the arguments that the toolkit has left (it takes its own, such as
    // -platform): file names need not be UTF-8.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << FileNameFromBytes(argv[i]);
    if (args.isEmpty()) {
        std::fputs(Usage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    const QString& first = args[0];
    const bool help = first == QLatin1String("--help") || first == QLatin1String("-h");
    if ((help || first == QLatin1String("--version")) && args.size() > 1) {
        BatchMessage(QStringLiteral("%1 takes nothing after it, not '%2'").arg(first, args[1]));
        return 2;
    }
    if (help) {
        std::fputs(Help().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (first == QLatin1String("--version")) {
        std::printf("parvalo-batch %s\n", PARVALO_VERSION);
        return 0;
    }
    for (const TBatchCommand* c : kCommands)
        if (first == QLatin1String(c->Name))
            return Run(*c, args.mid(1));
    BatchMessage(first.startsWith(u'-') ? QStringLiteral("unknown option '%1'").arg(first)
                                        : QStringLiteral("unknown command '%1'").arg(first));
    return 2;
}
