// The files of a command that writes, one IN OUT or a folder's worth at once, and what a run
// prints on stdout and stderr while they are worked on.
#include "Commands.h"

#include "Parallel.h"
#include "Types.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

using TClock = std::chrono::steady_clock;

// What one file's run said: its lines for stdout and stderr, kept until it is done so that
// they come whole, and why it failed.
struct TFileRun {
    std::string Printed;
    std::vector<std::string> Notes;
    QString Failure;
};

bool TimingsWanted = false;
// Each thread times the phases of the file it works on.
thread_local TClock::time_point PhaseStart;
// The file this thread works on for one of several files; nullptr for IN OUT, which prints at once.
thread_local TFileRun* CurrentRun = nullptr;
thread_local const QString* CurrentIn = nullptr;

// One file however it is named, for telling whether two names are the same file: one that
// exists by its device and inode, one still to be made by its folder's and its own name.
QString FileKey(const QString& name)
{
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) == 0)
        return QStringLiteral("file %1:%2").arg(st.st_dev).arg(st.st_ino);
    const QFileInfo info(name);
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &st) == 0)
        return QStringLiteral("in %1:%2/%3").arg(st.st_dev).arg(st.st_ino).arg(info.fileName());
    return QStringLiteral("path ") + QDir::cleanPath(info.absoluteFilePath());
}

bool Exists(const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0;
}

// The wait as "m:ss", or "h:mm:ss" from an hour.
QString Duration(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    return s >= 3600 ? QString::asprintf("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60)
                     : QString::asprintf("%ld:%02ld", s / 60, s % 60);
}

// A line on stderr that shows how far a run of many files has come, when stderr is a
// terminal: "12/200 files [#####-----] 3.4 files/s, 0:55 left". Anything else written to the
// terminal meanwhile goes after Clear.
class TProgress {
public:
    explicit TProgress(std::size_t total) : Total(total), Shown(::isatty(STDERR_FILENO) == 1) {}

    void Show(std::size_t done)
    {
        if (!Shown)
            return;
        const double elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
        const double rate = elapsed > 0 ? double(done) / elapsed : 0;
        const QString speed = done ? QString::asprintf("%.1f files/s", rate) : QStringLiteral("- files/s");
        const QString rest = done == Total ? Duration(elapsed) + QStringLiteral(" in all")
                             : done       ? Duration(double(Total - done) / rate) + QStringLiteral(" left")
                                          : QStringLiteral("-:-- left");
        const QString count = QStringLiteral("%1/%2 files").arg(done).arg(Total);
        // The bar takes what the line leaves of the terminal's width, within bounds.
        const qsizetype around = count.size() + speed.size() + rest.size() + 7;
        const qsizetype width = std::clamp<qsizetype>(Columns() - 1 - around, 10, 40);
        const qsizetype filled = Total ? qsizetype(double(width) * double(done) / double(Total)) : width;
        const QString line = QStringLiteral("%1 [%2%3] %4, %5")
                                 .arg(count, QString(filled, u'#'), QString(width - filled, u'-'), speed, rest);
        std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
        std::fflush(stderr);
        Drawn = true;
    }

    void Clear()
    {
        if (!Drawn)
            return;
        std::fputs("\r\033[K", stderr);
        Drawn = false;
    }

    // The last state stays on its line.
    void Finish(std::size_t done)
    {
        Show(done);
        if (Drawn)
            std::fputc('\n', stderr);
        Drawn = false;
    }

private:
    static qsizetype Columns()
    {
        struct winsize size {};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }

    const std::size_t Total;
    const bool Shown;
    const TClock::time_point Start = TClock::now();
    bool Drawn = false;
};

// A line of the run on stderr, or into the file's notes.
void Note(const std::string& line)
{
    if (CurrentRun)
        CurrentRun->Notes.push_back(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Files at a time by default: one a core (with --threads N, one every N cores), the scans
// of each taking the cores that the files leave. A file's read and write run largely on one
// core, and take most of its time: in our measurements fewer jobs with more scan threads
// each kept the machine less busy, for thresholds and for clustering alike.
unsigned DefaultJobs(unsigned cores, qint64 threads)
{
    return std::max(1u, threads ? cores / unsigned(threads) : cores);
}

} // namespace

QString TBatchFile::File(const char* option) const
{
    const auto it = Named.find(QString::fromLatin1(option));
    return it == Named.end() ? QString() : it->second;
}

bool TBatchFiles::Read(const TBatchArgs& args, std::span<const char* const> fileOptions)
{
    Folder = args.Folder();
    if (!Folder) {
        if (!OutputsApart(args, fileOptions))
            return false;
        TBatchFile file{args.Operands[0], args.Operands[1], {}};
        for (const char* option : fileOptions)
            if (args.Has(option))
                file.Named[QString::fromLatin1(option)] = args.Value(option);
        Files = {file};
        return true;
    }

    Dir = args.Value("--out-dir");
    if (Dir.isEmpty()) {
        args.Fail(QStringLiteral("DIR is an empty folder name"));
        return false;
    }
    QString format = args.Value("--format");
    if (format.startsWith(u'.'))
        format.remove(0, 1);
    if (args.Has("--format") && (format.isEmpty() || format.contains(u'/'))) {
        args.Fail(QStringLiteral("bad value '%1' for --format: want an extension such as png").arg(args.Value("--format")));
        return false;
    }
    qint64 jobs = 0, threads = 0;
    if (!args.Number("--jobs", 1, 1024, jobs) || !args.Number("--threads", 1, 1024, threads))
        return false;
    const QStringList& inputs = args.Operands;
    if (inputs.size() > 1)
        for (const char* option : fileOptions)
            if (args.Has(option) && !args.Value(option).contains(QLatin1String("{}"))) {
                args.Fail(QStringLiteral("%1 names one file for %2 inputs: put {} in it for each input's name")
                              .arg(QString::fromLatin1(option))
                              .arg(inputs.size()));
                return false;
            }
    const unsigned cores = AvailableCores();
    Jobs = unsigned(std::min<qint64>(jobs ? jobs : DefaultJobs(cores, threads), inputs.size()));
    Threads = threads ? 0 : std::max(1u, cores / Jobs);
    Overwrite = args.Has("--overwrite");

    const QDir dir(Dir);
    for (const QString& in : inputs) {
        const QFileInfo info(in);
        const QString name = info.completeBaseName();
        const QString ext = args.Has("--format") ? format : info.suffix();
        TBatchFile file{in, dir.filePath(ext.isEmpty() ? name : name + u'.' + ext), {}};
        for (const char* option : fileOptions)
            if (args.Has(option))
                file.Named[QString::fromLatin1(option)] = args.Value(option).replace(QLatin1String("{}"), name);
        Files.push_back(std::move(file));
    }

    // No file may be written twice, nor over an input other than OUT over its own IN (which
    // is read whole before it is replaced).
    std::unordered_map<QString, std::size_t> read;
    for (std::size_t i = 0; i < Files.size(); ++i)
        read.emplace(FileKey(Files[i].In), i);
    std::unordered_map<QString, QString> written;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        std::vector<std::pair<QString, QString>> outputs = {{QStringLiteral("OUT"), Files[i].Out}};
        for (const char* option : fileOptions)
            if (args.Has(option))
                outputs.emplace_back(QString::fromLatin1(option), Files[i].File(option));
        for (const auto& [what, name] : outputs) {
            const QString key = FileKey(name);
            const QString named = QStringLiteral("%1 of %2").arg(what, Files[i].In);
            QString other;
            if (const auto w = written.find(key); w != written.end())
                other = w->second;
            else if (const auto r = read.find(key); r != read.end() && !(what == QLatin1String("OUT") && r->second == i))
                other = Files[r->second].In;
            if (!other.isEmpty()) {
                args.Fail(QStringLiteral("%1 names the same file as %2").arg(named, other));
                return false;
            }
            written.emplace(key, named);
        }
    }
    return true;
}

int TBatchFiles::Run(const std::function<void(const TBatchFile&)>& work) const
{
    if (!Folder) {
        work(Files.front());
        return 0;
    }
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(Dir).constData(), error);
    if (error) {
        BatchMessage(QStringLiteral("Cannot create folder %1: %2").arg(Dir, QString::fromLocal8Bit(error.message())));
        return 1;
    }
    if (Threads)
        SetScanThreads(Threads);

    // Every job takes the next file and works it through, read to write; the caller reports
    // on the files as they end.
    std::vector<TFileRun> runs(Files.size());
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::size_t> newlyEnded;
    const auto job = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < Files.size();) {
            const TBatchFile& file = Files[i];
            CurrentRun = &runs[i];
            CurrentIn = &file.In;
            PhaseStart = TClock::now();
            try {
                if (!Overwrite) {
                    QStringList outputs{file.Out};
                    for (const auto& [option, name] : file.Named)
                        outputs << name;
                    for (const QString& name : outputs)
                        if (!name.isEmpty() && Exists(name))
                            throw EFCreateError(QStringLiteral("%1 exists (use --overwrite)").arg(name));
                }
                work(file);
            } catch (const std::exception&) {
                runs[i].Failure = FailureMessage(std::current_exception());
            }
            CurrentRun = nullptr;
            CurrentIn = nullptr;
            const std::lock_guard lock(mutex);
            newlyEnded.push_back(i);
            ended.notify_one();
        }
    };
    std::vector<std::thread> jobs;
    try {
        while (jobs.size() < Jobs)
            jobs.emplace_back(job);
    } catch (const std::system_error&) {
        // The threads there are do the work; with none, this one does.
        if (jobs.empty())
            job();
    }

    TProgress progress(Files.size());
    std::vector<bool> done(Files.size());
    std::size_t reported = 0, printed = 0;
    bool failed = false;
    progress.Show(0);
    while (reported < Files.size()) {
        std::vector<std::size_t> batch;
        {
            std::unique_lock lock(mutex);
            // Woken now and then without news, so that the rate and the time left move on.
            ended.wait_for(lock, std::chrono::milliseconds(500), [&] { return !newlyEnded.empty(); });
            batch.swap(newlyEnded);
        }
        for (const std::size_t i : batch) {
            if (!runs[i].Notes.empty() || !runs[i].Failure.isEmpty())
                progress.Clear();
            for (const std::string& note : runs[i].Notes)
                std::fprintf(stderr, "%s\n", note.c_str());
            if (!runs[i].Failure.isEmpty()) {
                BatchMessage(Files[i].In + QStringLiteral(": ") + runs[i].Failure);
                failed = true;
            }
            done[i] = true;
            ++reported;
        }
        for (; printed < Files.size() && done[printed]; ++printed)
            if (!runs[printed].Printed.empty()) {
                progress.Clear();
                std::printf("file: %s\n%s", Files[printed].In.toLocal8Bit().constData(), runs[printed].Printed.c_str());
                std::fflush(stdout);
            }
        if (reported < Files.size())
            progress.Show(reported);
    }
    for (std::thread& t : jobs)
        t.join();
    progress.Finish(reported);
    return failed ? 1 : 0;
}

void BatchPrint(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    std::string line(std::size_t(std::max(0, std::vsnprintf(nullptr, 0, format, args))), '\0');
    va_end(args);
    std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    line += '\n';
    if (CurrentRun)
        CurrentRun->Printed += line;
    else
        std::fputs(line.c_str(), stdout);
}

QString FailureMessage(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EOutOfMemory&) {
        return QString::fromLatin1(Messages::OutOfMemory) + u'.'; // as the window says it
    } catch (const std::bad_alloc&) {
        return QString::fromLatin1(Messages::OutOfMemory) + u'.';
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

void StartPhases(bool timings)
{
    TimingsWanted = timings;
    PhaseStart = TClock::now();
}

void PhaseDone(const char* phase)
{
    const auto now = TClock::now();
    if (TimingsWanted) {
        const QByteArray in = CurrentIn ? CurrentIn->toLocal8Bit() + ": " : QByteArray();
        char line[64];
        std::snprintf(line, sizeof line, "%s: %.1f ms", phase, std::chrono::duration<double, std::milli>(now - PhaseStart).count());
        Note(in.toStdString() + line);
    }
    PhaseStart = now;
}
