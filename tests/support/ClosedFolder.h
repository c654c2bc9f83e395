// Closes a folder to new files for the length of a scope, so that a save into it cannot
// make a temporary file beside its target, in either of the two ways a user meets:
// - the folder's write permission is taken away; root writes into any folder, so a test
//   run as root drops to "nobody" meanwhile (files it writes there must be open to others);
// - the folder is made immutable (chattr +i), which binds root as well, but only root may
//   set it and only some file systems keep it.
#pragma once

#include "Unprivileged.h"

#include <QFile>
#include <QString>

#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum class TFolderClosing { NoWritePermission, Immutable };

inline const char* NameOf(TFolderClosing how)
{
    return how == TFolderClosing::Immutable ? "immutable folder" : "folder without write permission";
}

class TClosedFolder {
public:
    TClosedFolder(const QString& folder, TFolderClosing how) : Folder(folder), How(how)
    {
        if (How == TFolderClosing::NoWritePermission) {
            TUnprivileged::OpenUp(Folder, 0555);
            User.emplace();
            if (::geteuid() == 0)
                Why = "cannot drop root, which writes into any folder";
        } else if (!SetImmutable(true)) {
            Why = "cannot make a folder immutable here (needs root and a file system that keeps the flag)";
        }
    }
    ~TClosedFolder()
    {
        if (How == TFolderClosing::NoWritePermission) {
            User.reset();
            TUnprivileged::OpenUp(Folder, 0700);
        } else if (!Why) {
            SetImmutable(false);
        }
    }
    TClosedFolder(const TClosedFolder&) = delete;
    TClosedFolder& operator=(const TClosedFolder&) = delete;

    // Why the folder could not be closed here, or null when it is closed.
    const char* Unavailable() const { return Why; }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString Folder;
    TFolderClosing How;
    std::optional<TUnprivileged> User;
    const char* Why = nullptr;
};
