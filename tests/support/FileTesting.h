// Small file helpers for tests that save and look at what is on disk.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

// The file's bytes, or nothing when it cannot be read.
inline QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The C library's text for an error number, as a message gives it after a file's name
// (in the language of the messages of the locale the tests run in).
inline QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What stat says of the file (zeros when it is missing).
inline struct stat StatOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

inline void WriteFile(const QString& path, const void* data, std::size_t size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(static_cast<const char*>(data), qint64(size));
}

// ---- Names that are not UTF-8 ----

// A file name whose bytes are not all UTF-8, as a shell hands it over, and how a message
// shows it. Each ends in ".bmp".
struct TRawName {
    const char* Row;
    QByteArray Bytes;
    const char* Shown;
};

inline const std::vector<TRawName>& RawNames()
{
    static const std::vector<TRawName> names = {
        {"two bytes that start nothing", "bad\xff\xfe" "bytes.bmp", "bad\\xff\\xfebytes.bmp"},
        {"a lone continuation byte", "lone\x80.bmp", "lone\\x80.bmp"},
        {"an overlong slash", "over\xc0\xaflong.bmp", "over\\xc0\\xaflong.bmp"},
        {"an overlong three-byte form", "three\xe0\x80\xaf.bmp", "three\\xe0\\x80\\xaf.bmp"},
        {"a sequence cut short before valid text", "cut\xe2\x82" "\xc3\xa9.bmp", "cut\\xe2\\x82\xc3\xa9.bmp"},
        {"the UTF-8 form of a kept byte's surrogate", "sur\xed\xb3\xbf.bmp", "sur\\xed\\xb3\\xbf.bmp"},
        {"beyond U+10FFFF", "far\xf4\x90\x80\x80.bmp", "far\\xf4\\x90\\x80\\x80.bmp"},
        {"Latin-1", "caf\xe9.bmp", "caf\\xe9.bmp"},
        {"a byte after a character outside the BMP", "\xf0\x9f\x98\x80\xff.bmp", "\xf0\x9f\x98\x80\\xff.bmp"},
    };
    return names;
}

// The names in a folder, as bytes, sorted.
inline std::vector<QByteArray> RawEntries(const QByteArray& folder)
{
    std::vector<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary folder that goes with all it holds. QTemporaryDir removes what it holds by the
// names Qt gives the entries, and leaves those whose names are not UTF-8 behind.
class TRawFolder {
public:
    TRawFolder() = default;
    ~TRawFolder()
    {
        ::nftw(Bytes().constData(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
               FTW_DEPTH | FTW_PHYS);
    }
    TRawFolder(const TRawFolder&) = delete;
    TRawFolder& operator=(const TRawFolder&) = delete;

    QString Path() const { return Dir.path(); }
    QByteArray Bytes() const { return QFile::encodeName(Dir.path()); }
    // The bytes of an entry's path.
    QByteArray operator/(const QByteArray& name) const { return Bytes() + '/' + name; }

private:
    QTemporaryDir Dir;
};

// Lowers the largest file this process may write, for the length of a scope.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit lower = Old;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Old); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Old{};
};
