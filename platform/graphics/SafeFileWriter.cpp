#include "SafeFileWriter.h"

#include "Types.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Removing temporary files when the process is stopped ----
//
// The temporary files being written are listed in a few fixed slots that a signal handler
// can read without locks. The handlers are installed while any file is being written and
// then put back; a signal the process ignores stays ignored.

// Saves at once that a signal cleans up after: parvalo-batch's jobs each write a picture and
// up to four files beside it.
constexpr int kSlots = 256;
std::atomic<const char*> LiveTemporaries[kSlots];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(kStopSignals)];
bool Installed[std::size(kStopSignals)];
std::mutex SlotsGuard;
int LiveCount = 0;

extern "C" void RemoveTemporariesAndStop(int sig)
{
    for (std::atomic<const char*>& slot : LiveTemporaries)
        if (const char* path = slot.load())
            ::unlink(path);
    // Hand the signal on to what was there before (usually: end the process).
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (kStopSignals[i] == sig)
            ::sigaction(sig, &PreviousActions[i], nullptr);
    ::raise(sig);
}

int RegisterTemporary(const char* path)
{
    const std::lock_guard lock(SlotsGuard);
    for (int i = 0; i < kSlots; ++i) {
        if (LiveTemporaries[i].load())
            continue;
        LiveTemporaries[i].store(path);
        if (LiveCount++ == 0)
            for (std::size_t s = 0; s < std::size(kStopSignals); ++s) {
                struct sigaction action {};
                action.sa_handler = RemoveTemporariesAndStop;
                sigemptyset(&action.sa_mask);
                ::sigaction(kStopSignals[s], nullptr, &PreviousActions[s]);
                Installed[s] = PreviousActions[s].sa_handler != SIG_IGN;
                if (Installed[s])
                    ::sigaction(kStopSignals[s], &action, nullptr);
            }
        return i;
    }
    return -1; // more saves at once than slots: this one is not cleaned up on a signal
}

void UnregisterTemporary(int slot)
{
    if (slot < 0)
        return;
    const std::lock_guard lock(SlotsGuard);
    LiveTemporaries[slot].store(nullptr);
    if (--LiveCount == 0)
        for (std::size_t s = 0; s < std::size(kStopSignals); ++s)
            if (Installed[s])
                ::sigaction(kStopSignals[s], &PreviousActions[s], nullptr);
}

// ---- File system steps ----

bool SyncFolderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// fsync that treats "this kind of file cannot be synced" as done.
bool Sync(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool Unwritable(const struct stat& st, const QByteArray& path)
{
    return !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(path.constData(), W_OK) != 0;
}

} // namespace

bool ExistsUnwritable(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && Unwritable(st, path);
}

TSafeFileWriter::TSafeFileWriter(const QString& fileName) : Target(fileName)
{
    if (fileName.isEmpty())
        Fail();
    // A link is written through: the file it points to is replaced, and the link stays.
    QString destination = fileName;
    if (const QFileInfo link(fileName); link.isSymLink() && link.exists())
        destination = link.canonicalFilePath();
    Destination = QFile::encodeName(destination);
    struct stat st {};
    const bool exists = ::stat(Destination.constData(), &st) == 0;
    if (exists && Unwritable(st, Destination))
        Fail();
    OpenTemporary(QFile::encodeName(QFileInfo(destination).absoluteFilePath()));
    if (File)
        return;
    // No temporary file can be made beside it, but the file itself may be written.
    if (!exists)
        Fail();
    File = ::open_memstream(&InPlaceData, &InPlaceSize);
    if (!File)
        Fail();
}

void TSafeFileWriter::OpenTemporary(const QByteArray& destination)
{
    const int slash = destination.lastIndexOf('/');
    TempPath = destination.left(slash + 1) + '.' + destination.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(TempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        const bool folderClosed = errno == EACCES || errno == EPERM;
        TempPath.clear();
        if (!folderClosed)
            Fail();
        return;
    }
    Slot = RegisterTemporary(TempPath.constData());
    // The new file gets the owner, group and mode the target has (as far as we may give
    // them), or what a plain create would give.
    struct stat st {};
    mode_t mode;
    if (::stat(Destination.constData(), &st) == 0) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), st.st_gid);
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    File = ::fdopen(fd, "wb");
    if (!File) {
        ::close(fd);
        Fail();
    }
}

TSafeFileWriter::~TSafeFileWriter()
{
    if (File)
        std::fclose(File);
    if (!Committed && !TempPath.isEmpty())
        ::unlink(TempPath.constData());
    UnregisterTemporary(Slot);
    std::free(InPlaceData);
}

void TSafeFileWriter::Fail()
{
    throw EFCreateError(Format(Messages::CannotCreateFile, {Target}));
}

void TSafeFileWriter::Write(const void* data, std::size_t count)
{
    if (count != 0 && std::fwrite(data, 1, count, File) != count)
        Fail();
}

void TSafeFileWriter::Commit()
{
    const bool ok = std::fflush(File) == 0 && !std::ferror(File) && (TempPath.isEmpty() || Sync(::fileno(File)));
    const int rc = std::fclose(File);
    File = nullptr;
    if (!ok || rc != 0)
        Fail();
    if (TempPath.isEmpty())
        CommitInPlace(Destination);
    else
        CommitTemporary(Destination);
    Committed = true;
}

void TSafeFileWriter::CommitTemporary(const QByteArray& destination)
{
    // The folder is synced before the rename, so the new file's entry is on disk, and after
    // it, so the rename is.
    SyncFolderOf(destination);
    if (::rename(TempPath.constData(), destination.constData()) != 0)
        Fail();
    SyncFolderOf(destination);
}

void TSafeFileWriter::CommitInPlace(const QByteArray& destination)
{
    // Written over the old content without truncating first, then cut to the new length:
    // the old file is lost only if the disk fails during this very write.
    const int fd = ::open(destination.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Fail();
    const bool ok = WriteAll(fd, InPlaceData, InPlaceSize) && ::ftruncate(fd, off_t(InPlaceSize)) == 0 && Sync(fd);
    if (::close(fd) != 0 || !ok)
        Fail();
}
