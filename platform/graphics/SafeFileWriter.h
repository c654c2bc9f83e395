// Safe file output: a save either replaces the file whole or leaves it as it was.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <memory>

// Writes a file so that a failure never destroys what was there: the bytes go to a
// temporary file beside the target, which is synced and replaces the target only on
// Commit, keeping the target's mode and, where allowed, its owner and group. If the writer
// is destroyed without a successful Commit, or the process is stopped by SIGINT, SIGTERM or
// SIGHUP meanwhile, the temporary file is removed and the target is untouched.
//
// A target that may not be written (see ExistsUnwritable) is refused. A writable file in a
// folder where no temporary file can be made is written in place, once the whole new
// content is ready in memory and the room it needs on the disk has been taken.
//
// Every failure raises EFCreateError "Cannot create file %s" with the target's name, and
// the reason after it where there is one: the system's text for the step that failed
// ("Cannot create file a.bmp: No space left on device"), or "Not a regular file" for a
// FIFO or a device.
class TSafeFileWriter {
public:
    explicit TSafeFileWriter(const QString& fileName);
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    void Write(const void* data, std::size_t count);
    void Commit();
    // The open stdio stream of the new content, for encoders that write to a FILE*.
    // Errors on it are detected at Commit. Leave its buffer as it is: the stream of an
    // in-place write is a memory stream, whose buffer is the content itself.
    std::FILE* Stream() const { return File; }

private:
    [[noreturn]] void Fail(const QString& reason);
    [[noreturn]] void Fail(int error);
    // Opens the temporary file; when the folder is closed to new files, returns the reason
    // (an error number) and opens nothing.
    int OpenTemporary(const QByteArray& destination);
    void CommitTemporary(const QByteArray& destination);
    void CommitInPlace(const QByteArray& destination);

    QString Target;         // the name as given, for messages
    QByteArray Destination; // the file replaced: the target, or what a link target points to
    QByteArray TempPath;    // empty when writing in place
    std::FILE* File = nullptr;
    static constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
    std::unique_ptr<char[]> Buffer; // the temporary file's stream buffer
    char* InPlaceData = nullptr; // the content gathered in memory for an in-place write
    std::size_t InPlaceSize = 0;
    int Slot = -1; // where the temporary file is registered for removal on a signal
    bool Committed = false;
};

// The file exists but a save must not replace it: it is not a regular file (a folder, a
// device, a FIFO), or it is read-only, for us or for anyone (no write permission bit at all,
// which a save as root honours as well).
bool ExistsUnwritable(const QString& fileName);
// The file exists, we may read it, and a save may replace it.
bool ExistsWritable(const QString& fileName);
