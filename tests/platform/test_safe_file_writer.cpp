// Saving safely: what a save refuses, what it keeps of the old file, what it leaves
// behind when the disk fills up or the process is stopped, and the reason each failure
// gives.
#include "Classes.h"
#include "ClosedFolder.h"
#include "FileTesting.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lets the tests pass a literal such as "old": it becomes a QByteArray whose size leaves out the
// closing zero byte, so 3 bytes are written.
void WriteFile(const QString& path, const QByteArray& bytes) { WriteFile(path, bytes.constData(), std::size_t(bytes.size())); }

QStringList EntriesIn(const QString& dir)
{
    // Hidden brings in names that begin with a dot, and System brings in FIFOs and devices.
    // Without them a leftover temporary file could go unseen, and the FIFO case would list an
    // empty folder.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void Save(const QString& path, const QByteArray& bytes)
{
    TMemoryStream stream;
    stream.Write(bytes.constData(), std::size_t(bytes.size()));
    stream.SaveToFile(path);
}

// The whole message is compared, so the path and the system's reason are both fixed. A save that
// succeeds is recorded without ending the test, so the caller's checks of what is left on disk
// still run. An exception of another type passes through and fails the test.
void ExpectCannotCreate(const QString& path, const QByteArray& bytes, const QString& reason)
{
    try {
        Save(path, bytes);
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Cannot create file ") + path + QStringLiteral(": ") + reason);
    }
}

bool Root() { return ::geteuid() == 0; }

// A small tmpfs mounted on a folder for the length of a scope (root only).
class TTmpfs {
public:
    TTmpfs(const QString& folder, const char* options) : Path(QFile::encodeName(folder))
    {
        // Being root is not enough, as a container may still refuse the mount. A refusal is not a
        // test failure here: it leaves Mounted false, and the caller must look at that before
        // relying on the file system.
        Mounted = Root() && ::mount("tmpfs", Path.constData(), "tmpfs", 0, options) == 0;
    }
    ~TTmpfs()
    {
        // Unmounts just what this object mounted. The object has to be declared after the
        // QTemporaryDir it covers, so that it is destroyed first and the folder is free again when
        // it is removed.
        if (Mounted)
            ::umount(Path.constData());
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;
    bool MakeReadOnly() const
    {
        // A remount changes the flags of the mount already there and keeps its files, so a file
        // written before this call is still present afterwards. Source and type are ignored for a
        // remount, hence the nulls.
        return ::mount(nullptr, Path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    bool Mounted = false;

private:
    QByteArray Path;
};

TEST(SafeFileWriter, TargetsThatMustNotBeReplacedAreRefusedAndKept)
{
    const QString notRegular = QStringLiteral("Not a regular file");
    const struct {
        const char* Name;
        std::function<bool(const QString&)> Make; // false: cannot be made here
        QString Reason;
    } cases[] = {
        {"read-only file", [](const QString& p) {
             WriteFile(p, "old");
             // The folder stays writable, so the system would allow a rename over this file. The
             // refusal has to come from the file's own mode.
             return QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
         }, SystemText(EACCES)},
        {"FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; }, notRegular},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, SystemText(EISDIR)},
        {"device (the null device)", [](const QString& p) {
             return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }, notRegular},
        {"device (the full device)", [](const QString& p) {
             return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         }, notRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        if (!c.Make(target)) {
            // Ordinary users may not make device nodes, so the case is passed over for them. For
            // root the same failure fails the test.
            EXPECT_FALSE(Root()) << "cannot make it";
            continue;
        }
        const struct stat before = StatOf(target);
        ExpectCannotCreate(target, "new", c.Reason);
        EXPECT_TRUE(ExistsUnwritable(target));
        const struct stat after = StatOf(target);
        // A file put in place by a rename would have another inode, so equal numbers show that the
        // target is still the same object. The mode compared next includes the file type.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Only a regular file is read back: opening a FIFO that has no writer would block the
        // test.
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(Contents(target), QByteArray("old"));
        }
        EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("target")});
    }
}

TEST(SafeFileWriter, ReplacingAFileKeepsItsModeOwnerAndGroup)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bmp"));
    WriteFile(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    // Only root can give a file away, so the owner and group are checked below just when this
    // worked.
    const bool chowned = Root() && ::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0;
    Save(target, "new content");
    EXPECT_EQ(Contents(target), QByteArray("new content"));
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (chowned) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_FALSE(ExistsUnwritable(target));
    EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("a.bmp")});
}

TEST(SafeFileWriter, AWritableFileInAClosedFolderIsWrittenInPlace)
{
    for (const auto& [how, closedReason] :
         {std::pair{TFolderClosing::NoWritePermission, EACCES}, std::pair{TFolderClosing::Immutable, EPERM}}) {
        SCOPED_TRACE(NameOf(how));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a.bmp"));
        WriteFile(target, QByteArray(5000, 'o'));
        TUnprivileged::OpenUp(target, 0666);
        // Writing in place keeps the inode, while a temporary file renamed over the target would
        // change it. The number is compared again after the last save.
        const ino_t inode = StatOf(target).st_ino;
        {
            const TClosedFolder closed(dir.path(), how);
            if (closed.Unavailable()) {
                std::cout << "not run here: " << NameOf(how) << ": " << closed.Unavailable() << "\n";
                continue;
            }
            {
                // Room for the longer content is taken before any old byte is overwritten.
                const TFileSizeLimit limit(5500);
                // The limit of 5500 lies between the old 5000 bytes and the new 6000. Plain
                // writing from the start would replace all 5000 old bytes before failing at 5500,
                // so finding them intact shows that the space was claimed first.
                ExpectCannotCreate(target, QByteArray(6000, 'n'), SystemText(EFBIG));
            }
            EXPECT_EQ(Contents(target), QByteArray(5000, 'o'));
            // Seven bytes over 5000: unless the file is also cut to its new length, a tail of old
            // bytes would remain and the comparison below would fail.
            Save(target, "shorter");
            // Nothing to write into.
            ExpectCannotCreate(dir.filePath(QStringLiteral("new.bmp")), "x", SystemText(closedReason));
        }
        EXPECT_EQ(Contents(target), QByteArray("shorter"));
        EXPECT_EQ(StatOf(target).st_ino, inode);
        EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("a.bmp")});
    }
}

TEST(SafeFileWriter, EveryFailureSaysWhy)
{
    const struct {
        const char* Name;
        const char* Target; // in the folder
        int Error;          // whose text the message ends with
        const char* Existing = nullptr; // a file made in the folder first
        std::optional<TFolderClosing> Closing = {};
        const char* Tmpfs = nullptr; // the options of a tmpfs mounted on the folder
        bool ReadOnly = false;       // the tmpfs is made read-only after Existing is made
        rlim_t SizeLimit = 0;        // the largest file the process may write, if not 0
    } cases[] = {
        {"missing folder", "no/such/folder/x.bmp", ENOENT},
        {"a file where a folder should be", "plain/x.bmp", ENOTDIR, "plain"},
        {"new file in a folder without write permission", "x.bmp", EACCES, nullptr, TFolderClosing::NoWritePermission},
        {"new file in an immutable folder", "x.bmp", EPERM, nullptr, TFolderClosing::Immutable},
        {"past the largest file the process may write", "x.bmp", EFBIG, nullptr, {}, nullptr, false, 4096},
        {"disk full", "x.bmp", ENOSPC, nullptr, {}, "size=64k"},
        {"existing file on a read-only file system", "x.bmp", EROFS, "x.bmp", {}, "size=1m", true},
        {"new file on a read-only file system", "x.bmp", EROFS, nullptr, {}, "size=1m,ro"},
    };
    // The order of the steps matters: mount, make the existing file, then turn the disk read-only
    // or close the folder, since afterwards the file could not be made. The size limit comes last
    // so that it does not affect the preparation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        auto notHere = [&](const char* why) { std::cout << "not run here: " << c.Name << ": " << why << "\n"; };
        const std::optional<TTmpfs> disk = c.Tmpfs ? std::make_optional<TTmpfs>(dir.path(), c.Tmpfs) : std::nullopt;
        if (disk && !disk->Mounted) {
            notHere("mounting a file system needs root");
            continue;
        }
        if (c.Existing)
            WriteFile(dir.filePath(QString::fromLatin1(c.Existing)), "old");
        if (c.ReadOnly && !disk->MakeReadOnly()) {
            notHere("cannot make the file system read-only");
            continue;
        }
        std::optional<TClosedFolder> closed;
        if (c.Closing && closed.emplace(dir.path(), *c.Closing).Unavailable()) {
            notHere(closed->Unavailable());
            continue;
        }
        std::optional<TFileSizeLimit> limit;
        if (c.SizeLimit != 0)
            limit.emplace(c.SizeLimit);
        const QString target = dir.filePath(QString::fromLatin1(c.Target));
        const QStringList entries = EntriesIn(dir.path());
        const QByteArray old = Contents(target);
        // 256 KiB is more than both the 64 KiB disk and the 4096-byte limit, so the same content
        // serves all the cases.
        ExpectCannotCreate(target, QByteArray(256 * 1024, 'x'), SystemText(c.Error));
        EXPECT_EQ(Contents(target), old);
        EXPECT_EQ(EntriesIn(dir.path()), entries) << "nothing is left behind";
    }
}

TEST(SafeFileWriter, AFullDiskLeavesTheOldFileAndNoTemporary)
{
    if (!Root())
        GTEST_SKIP() << "mounting a small file system to fill needs root";
    QTemporaryDir dir;
    if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QString target = dir.filePath(QStringLiteral("keep.bmp"));
    WriteFile(target, "old");
    ExpectCannotCreate(target, QByteArray(256 * 1024, 'x'), SystemText(ENOSPC));
    EXPECT_EQ(Contents(target), QByteArray("old"));
    EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("keep.bmp")});
    Save(target, QByteArray(1000, 'y')); // room again once the big one is gone
    EXPECT_EQ(Contents(target), QByteArray(1000, 'y'));
    ::umount(QFile::encodeName(dir.path()).constData());
}

TEST(SafeFileWriter, AStopDuringASaveRemovesTheTemporaryFile)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("keep.bmp"));
        WriteFile(target, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child inherits ignored signals, as SIGHUP is under nohup. Setting the default
            // action before the writer is made ensures that the signal can end the process.
            std::signal(sig, SIG_DFL);
            TSafeFileWriter out(target);
            const QByteArray chunk(1 << 20, 'x');
            out.Write(chunk.constData(), std::size_t(chunk.size()));
            // Pushes out what is still buffered, so that the stop comes when data has already gone
            // to the file.
            std::fflush(out.Stream());
            ::raise(sig);
            ::_exit(0); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die of the signal itself; an ordinary exit, even with status 0, fails
        // here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(Contents(target), QByteArray("old"));
        // Death by a signal runs no destructors, so the writer's destructor cannot have done this
        // removal.
        EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("keep.bmp")});
    }
}

} // namespace
