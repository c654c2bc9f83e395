#include "SafeFileWriter.h"

#include "FileNames.h"
#include "Types.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// Takes the room a longer content needs before the file is written over, so that a full
// disk or a size limit refuses the save while the old content is whole: 0, or the error
// that refuses it. Where room cannot be reserved ahead, the write itself finds out.
int ReserveRoom(int fd, off_t size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || size <= st.st_size)
        return 0;
    const int error = ::posix_fallocate(fd, 0, size);
    if (error != ENOSPC && error != EFBIG && error != EDQUOT)
        return 0;
    (void)::ftruncate(fd, st.st_size); // back to the old length, if part of the room was taken
    return error;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = 0; // nothing written, and no reason given
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Why a save must not replace the existing file, or nothing when it may: the reason an
// open for writing would give, where there is one.
QString Refusal(const struct stat& st, const QByteArray& path)
{
    if (S_ISDIR(st.st_mode))
        return ErrorText(EISDIR);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Not a regular file"); // a FIFO or a device: no error of the system's
    if ((st.st_mode & 0222) == 0)
        return ErrorText(EACCES);
    if (::access(path.constData(), W_OK) != 0)
        return ErrorText(errno);
    return {};
}

} // namespace

bool ExistsUnwritable(const QString& fileName)
{
    const QByteArray path = FileNameBytes(fileName);
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && !Refusal(st, path).isEmpty();
}

bool ExistsWritable(const QString& fileName)
{
    return ::access(FileNameBytes(fileName).constData(), R_OK) == 0 && !ExistsUnwritable(fileName);
}

TSafeFileWriter::TSafeFileWriter(const QString& fileName) : Target(fileName)
{
    if (fileName.isEmpty())
        Fail(ENOENT);
    // A link is written through: the file it points to is replaced, and the link stays.
    QString destination = fileName;
    if (const QString linked = LinkedFile(fileName); !linked.isEmpty())
        destination = linked;
    Destination = FileNameBytes(destination);
    struct stat st {};
    const bool exists = ::stat(Destination.constData(), &st) == 0;
    if (exists)
        if (const QString refusal = Refusal(st, Destination); !refusal.isEmpty())
            Fail(refusal);
    const int closed = OpenTemporary(FileNameBytes(AbsoluteFileName(destination)));
    if (File)
        return;
    // No temporary file can be made beside it, but the file itself may be written.
    if (!exists)
        Fail(closed);
    File = ::open_memstream(&InPlaceData, &InPlaceSize);
    if (!File)
        Fail(errno);
}

int TSafeFileWriter::OpenTemporary(const QByteArray& destination)
{
    const int slash = destination.lastIndexOf('/');
    TempPath = destination.left(slash + 1) + '.' + destination.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(TempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        TempPath.clear();
        if (error != EACCES && error != EPERM)
            Fail(error);
        return error; // the folder is closed to new files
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
        const int error = errno;
        ::close(fd);
        Fail(error);
    }
    // Many small writes (an image's rows) reach the file as few big ones.
    Buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::setvbuf(File, Buffer.get(), _IOFBF, kBufferBytes);
    return 0;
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

void TSafeFileWriter::Fail(const QString& reason)
{
    throw EFCreateError(WithReason(Format(Messages::CannotCreateFile, {Target}), reason));
}

void TSafeFileWriter::Fail(int error) { Fail(ErrorText(error)); }

void TSafeFileWriter::Write(const void* data, std::size_t count)
{
    if (count != 0 && std::fwrite(data, 1, count, File) != count)
        Fail(errno);
}

void TSafeFileWriter::Commit()
{
    errno = 0; // an error flag left by an earlier write has no number of its own
    const bool ok = std::fflush(File) == 0 && !std::ferror(File) && (TempPath.isEmpty() || Sync(::fileno(File)));
    const int error = errno;
    std::FILE* const file = std::exchange(File, nullptr);
    if (std::fclose(file) != 0 && ok)
        Fail(errno);
    if (!ok)
        Fail(error);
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
        Fail(errno);
    SyncFolderOf(destination);
}

void TSafeFileWriter::CommitInPlace(const QByteArray& destination)
{
    // Written over the old content without truncating first, then cut to the new length:
    // the old file is lost only if the disk fails during this very write.
    const int fd = ::open(destination.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(errno);
    if (const int error = ReserveRoom(fd, off_t(InPlaceSize)); error != 0) {
        ::close(fd);
        Fail(error);
    }
    const bool ok = WriteAll(fd, InPlaceData, InPlaceSize) && ::ftruncate(fd, off_t(InPlaceSize)) == 0 && Sync(fd);
    const int error = errno;
    if (::close(fd) != 0 && ok)
        Fail(errno);
    if (!ok)
        Fail(error);
}
