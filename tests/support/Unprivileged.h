// Runs a block as an ordinary user. File permissions mean nothing to root (access() grants
// it everything), so a test of a read-only file drops to "nobody" while it runs as root.
#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

class TUnprivileged {
public:
    TUnprivileged()
    {
        if (::geteuid() == 0)
            Dropped = ::setresuid(kNobody, kNobody, 0) == 0;
    }
    ~TUnprivileged()
    {
        if (Dropped)
            (void)::setresuid(0, 0, 0);
    }
    TUnprivileged(const TUnprivileged&) = delete;
    TUnprivileged& operator=(const TUnprivileged&) = delete;

    // Lets the ordinary user read, write and create files in a test's directory.
    static void OpenUp(const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }

private:
    static constexpr uid_t kNobody = 65534;
    bool Dropped = false;
};
