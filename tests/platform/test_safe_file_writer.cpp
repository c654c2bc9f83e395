// Saving safely: what a save refuses, what it keeps of the old file, and what it leaves
// behind when the disk fills up or the process is stopped.
#include "Classes.h"
#include "FileTesting.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes the length from the array itself, so the bytes may hold zeros, and a string literal passed
// here arrives without its terminator.
void WriteFile(const QString& path, const QByteArray& bytes) { WriteFile(path, bytes.constData(), std::size_t(bytes.size())); }

// Hidden and System are asked for so that a leftover temporary with a leading dot, a FIFO or a
// device is listed too. Comparing the whole list with the one expected name is how the tests show
// that nothing was left behind.
QStringList EntriesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct stat StatOf(const QString& path)
{
    // Starts zeroed, so a path that cannot be examined gives inode 0 and mode 0 rather than stray
    // values.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Saves through TMemoryStream, as a caller with finished bytes would; only the test with signals
// drives TSafeFileWriter directly.
void Save(const QString& path, const QByteArray& bytes)
{
    TMemoryStream stream;
    stream.Write(bytes.constData(), std::size_t(bytes.size()));
    stream.SaveToFile(path);
}

// The failures reported here are not fatal, so the caller goes on to check what became of the
// target. An exception of another type is not caught and fails the test by itself.
void ExpectCannotCreate(const QString& path, const QByteArray& bytes)
{
    try {
        Save(path, bytes);
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Cannot create file ") + path);
    }
}

// Asks for the effective user, which is the one that permission checks go by.
bool Root() { return ::geteuid() == 0; }

TEST(SafeFileWriter, TargetsThatMustNotBeReplacedAreRefusedAndKept)
{
    const struct {
        const char* Name;
        // Called with a path in a fresh folder, where nothing exists yet.
        std::function<bool(const QString&)> Make; // false: cannot be made here
    } cases[] = {
        {"read-only file", [](const QString& p) {
             WriteFile(p, "old");
             return QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
         }},
        {"FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; }},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }},
        {"device (the null device)", [](const QString& p) {
             return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        // An ordinary user may not make a device node, so that case is passed over for them; for
        // root, failing to make any of the targets fails the test.
        if (!c.Make(target)) {
            EXPECT_FALSE(Root()) << "cannot make it";
            continue;
        }
        // Taken before the attempt: a target replaced by a new file of the same name would show
        // another inode, even if its mode were copied.
        const struct stat before = StatOf(target);
        ExpectCannotCreate(target, "new");
        EXPECT_TRUE(ExistsUnwritable(target));
        const struct stat after = StatOf(target);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Only the regular file is read back. Opening a FIFO that has no writer would block the
        // test.
        if (S_ISREG(before.st_mode))
            EXPECT_EQ(Contents(target), QByteArray("old"));
        EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("target")});
    }
}

TEST(SafeFileWriter, ReplacingAFileKeepsItsModeOwnerAndGroup)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bmp"));
    WriteFile(target, "old");
    // 0640 differs both from 0644, usual for new files under umask 022, and from the 0600 of a
    // mkstemp file, so a mode that was not carried over shows.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    // Only root may give a file away; for others the call is not made and the owner checks below
    // are left out.
    const bool chowned = Root() && ::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0;
    Save(target, "new content");
    EXPECT_EQ(Contents(target), QByteArray("new content"));
    const struct stat st = StatOf(target);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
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
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bmp"));
    // Longer than what is saved over it: without truncation, 4993 of these bytes would remain
    // after the 7 of "shorter".
    WriteFile(target, QByteArray(5000, 'o'));
    TUnprivileged::OpenUp(target, 0666);
    // Comes after the file is written, since the closed folder would stop an ordinary user from
    // creating it.
    TUnprivileged::OpenUp(dir.path(), 0555); // others (and we, if not root) may not create here
    const ino_t inode = StatOf(target).st_ino;
    {
        // Lives only in this block, so the folder is opened again after the unprivileged user has
        // gone out of scope.
        const TUnprivileged user;
        if (::geteuid() == 0)
            GTEST_SKIP() << "cannot drop root, which writes into any folder";
        Save(target, "shorter");
        ExpectCannotCreate(dir.filePath(QStringLiteral("new.bmp")), "x"); // nothing to write into
    }
    // Removing entries needs write permission on the folder, so it is given back for the temporary
    // folder's clean-up.
    TUnprivileged::OpenUp(dir.path(), 0700);
    EXPECT_EQ(Contents(target), QByteArray("shorter"));
    // The same inode shows that the old file was written into, not replaced by another.
    EXPECT_EQ(StatOf(target).st_ino, inode);
    EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("a.bmp")});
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
    // 256 KiB is four times what the mounted file system holds, so the space must run out during
    // the save, and the caller still sees a create error.
    ExpectCannotCreate(target, QByteArray(256 * 1024, 'x'));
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
        // The save runs in a child because the signal has to end a whole process; the parent then
        // looks at the folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child inherits ignored signals, as SIGHUP is under nohup. Without this the raise
            // could return and the child would exit normally.
            std::signal(sig, SIG_DFL);
            TSafeFileWriter out(target);
            const QByteArray chunk(1 << 20, 'x');
            out.Write(chunk.constData(), std::size_t(chunk.size()));
            // Pushes buffered bytes out to the file, so the signal arrives when the save has
            // really written something.
            std::fflush(out.Stream());
            ::raise(sig);
            ::_exit(0); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die of the signal itself: a clean-up that ended in a plain exit would
        // hide from the parent process why it stopped.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(Contents(target), QByteArray("old"));
        EXPECT_EQ(EntriesIn(dir.path()), QStringList{QStringLiteral("keep.bmp")});
    }
}

} // namespace
