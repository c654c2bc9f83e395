// Streams and safe file output.
#pragma once

#include "Planes.h"
#include "SafeFileWriter.h"
#include "Types.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <sys/uio.h>

// Bytes in memory with a read/write position.
class TMemoryStream {
public:
    TMemoryStream() = default;

    std::int64_t Size() const { return std::int64_t(Data.size()); }
    std::int64_t Position() const { return Pos; }
    void SetPosition(std::int64_t position);
    void SetSize(std::int64_t size);
    void Clear();

    const std::uint8_t* Memory() const { return Data.data(); }
    std::uint8_t* Memory() { return Data.data(); }

    // Reads up to count bytes; returns how many were read.
    std::size_t Read(void* buffer, std::size_t count);
    // Reads exactly count bytes or raises EReadError.
    void ReadBuffer(void* buffer, std::size_t count);
    void Write(const void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count) { Write(buffer, count); }
    // Makes room for count more bytes at the position and returns a pointer to them;
    // the position moves past them.
    std::uint8_t* Extend(std::size_t count);

    // Whole-file I/O. LoadFromFile raises EFOpenError ("Cannot open file %s: REASON");
    // SaveToFile writes safely (see TSafeFileWriter) and raises EFCreateError.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;

private:
    // Bytes that Extend adds are left as they come: the caller writes them at once, and an
    // image's worth of zeros first would cost as much again as the copy. A large stream (an
    // image in BMP form) lies in huge pages: few page faults when it is filled on every scan
    // thread, and a cheap release.
    TPlane<std::uint8_t> Data;
    std::int64_t Pos = 0;
};

// Reads a whole file into memory, raising EFOpenError "Cannot open file %s" on failure,
// with the system's reason after it ("Cannot open file a.png: Permission denied").
std::vector<std::uint8_t> ReadWholeFile(const QString& fileName);

// An open file read at offsets, for readers that place parts of a file straight where
// they belong. Opening, and a read that fails, raise EFOpenError "Cannot open file %s"
// with the system's reason after it.
class TFile {
public:
    explicit TFile(const QString& fileName);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // A regular file, whose Size is known; else a pipe or device.
    bool Regular() const { return IsRegular; }
    std::uint64_t Size() const { return Bytes; }

    // Up to count bytes from offset: fewer if the file ends first.
    std::vector<std::uint8_t> Read(std::uint64_t offset, std::uint64_t count) const;
    // Fills the buffers in order from offset on; the buffers are used up as it goes.
    // False if the file ends before they are full (it became shorter since it was opened).
    [[nodiscard]] bool ReadInto(std::uint64_t offset, std::vector<iovec>& buffers) const;

private:
    // The system's reason for the error number goes after the message.
    [[noreturn]] void Fail(int error) const;
    QString Name;
    int Fd = -1;
    bool IsRegular = false;
    std::uint64_t Bytes = 0;
};
