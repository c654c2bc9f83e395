/*
 * Supplies the text, memory and file plumbing the picture code rests on. TFile reads at explicit
 * offsets with preadv, so it keeps no file position of its own, and ReadWholeFile sizes a vector
 * from it and fills that in one request. TMemoryStream keeps a byte buffer and one position that
 * reading, writing and resizing share; its loading goes through ReadWholeFile and its saving
 * through TSafeFileWriter. Failures to open or read a file become EFOpenError, with the message
 * built by Format and the system's reason joined on by WithReason.
 */
#include "Classes.h"

#include "FileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

std::int32_t AtolSaturating(QStringView text)
{
    auto isSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // One more than INT32_MAX, the magnitude of INT32_MIN. Clamping at each digit keeps the 64-bit
    // product from overflowing however long the text is: "-9999999999" stops at 2147483648 and
    // gives INT32_MIN, while the same digits without the sign give 2147483647.
    constexpr std::int64_t kLimit = std::int64_t(INT32_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min(kLimit, magnitude * 10 + (text[i].unicode() - u'0'));
    return std::int32_t(negative ? -magnitude : std::min(magnitude, kLimit - 1));
}

// Arguments are used in order and %s and %d are treated alike. A placeholder without an argument
// becomes nothing, surplus arguments are ignored, and inserted text is not scanned again: "%s:
// %d%%" with only "a" gives "a: %".
QString Format(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%' && i + 1 < pattern.size()) {
            const QChar k = pattern[i + 1];
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (k == u's' || k == u'd') {
                if (next < args.size())
                    out += args[next];
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {
// strerror_r comes in two kinds: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
// The return type of strerror_r picks the overload at compile time, which leaves the other one
// unused.
[[maybe_unused]] const char* ErrorTextOf(int failed, const char* buffer) { return failed == 0 ? buffer : ""; }
} // namespace

QString ErrorText(int error)
{
    if (error == 0)
        return {};
    char buffer[256] = {};
    return QString::fromLocal8Bit(ErrorTextOf(::strerror_r(error, buffer, sizeof buffer), buffer));
}

QString WithReason(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QStringLiteral(": ") + reason;
}

// A position beyond the end is kept as it is; Read then returns 0.
void TMemoryStream::SetPosition(std::int64_t position)
{
    Pos = position < 0 ? 0 : position;
}

void TMemoryStream::SetSize(std::int64_t size)
{
    // The old size is needed because bytes added by resize are not cleared, so the new tail is
    // zeroed here.
    const std::size_t before = Data.size();
    Data.resize(std::size_t(size < 0 ? 0 : size));
    if (Data.size() > before)
        std::memset(Data.data() + before, 0, Data.size() - before);
    if (Pos > Size())
        Pos = Size();
}

void TMemoryStream::Clear()
{
    Data.clear();
    Data.shrink_to_fit();
    Pos = 0;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    if (Pos >= Size())
        return 0;
    const std::size_t avail = std::size_t(Size() - Pos);
    const std::size_t n = count < avail ? count : avail;
    std::memcpy(buffer, Data.data() + Pos, n);
    Pos += std::int64_t(n);
    return n;
}

void TMemoryStream::ReadBuffer(void* buffer, std::size_t count)
{
    // On a short read the bytes that were there have already been copied and the position has
    // moved past them.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(Messages::StreamRead);
}

std::uint8_t* TMemoryStream::Extend(std::size_t count)
{
    const std::size_t end = std::size_t(Pos) + count;
    if (end > Data.size()) {
        // Growing by at least half the capacity keeps a series of small writes from reallocating
        // each time: at capacity 1000, an end of 1001 reserves 1500.
        if (end > Data.capacity())
            Data.reserve(std::max(end, Data.capacity() + Data.capacity() / 2));
        Data.resize(end);
    }
    std::uint8_t* p = Data.data() + Pos;
    Pos = std::int64_t(end);
    return p;
}

void TMemoryStream::Write(const void* buffer, std::size_t count)
{
    if (count == 0)
        return;
    std::memcpy(Extend(count), buffer, count);
}

std::vector<std::uint8_t> ReadWholeFile(const QString& fileName)
{
    const TFile file(fileName);
    std::vector<std::uint8_t> bytes(file.Size());
    std::vector<iovec> all = {{bytes.data(), bytes.size()}};
    if (!file.ReadInto(0, all)) // it became shorter since it was opened
        throw EFOpenError(Format(Messages::CannotOpenFile, {fileName}));
    return bytes;
}

TFile::TFile(const QString& fileName) : Name(fileName)
{
    Fd = ::open(FileNameBytes(fileName).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0)
        Fail(errno);
    // Opening a directory read-only succeeds, so it has to be refused here.
    if (S_ISDIR(st.st_mode))
        Fail(EISDIR);
    IsRegular = S_ISREG(st.st_mode);
    Bytes = std::uint64_t(st.st_size);
}

TFile::~TFile()
{
    if (Fd >= 0)
        ::close(Fd);
}

void TFile::Fail(int error) const
{
    throw EFOpenError(WithReason(Format(Messages::CannotOpenFile, {Name}), ErrorText(error)));
}

std::vector<std::uint8_t> TFile::Read(std::uint64_t offset, std::uint64_t count) const
{
    std::vector<std::uint8_t> bytes(count);
    std::vector<iovec> one = {{bytes.data(), bytes.size()}};
    // ReadInto shortens iov_len as it fills, so what is left is the missing part: 100 bytes asked
    // with 60 available leaves 40, and the result is cut to 60.
    if (!ReadInto(offset, one))
        bytes.resize(bytes.size() - one[0].iov_len);
    return bytes;
}

bool TFile::ReadInto(std::uint64_t offset, std::vector<iovec>& buffers) const
{
    std::size_t next = 0;
    while (next < buffers.size()) {
        // An empty buffer alone would make preadv return 0, which below means the end of the file.
        if (buffers[next].iov_len == 0) {
            ++next;
            continue;
        }
        const int count = int(std::min<std::size_t>(buffers.size() - next, IOV_MAX));
        const ssize_t got = ::preadv(Fd, buffers.data() + next, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(errno);
        if (got == 0)
            return false;
        offset += std::uint64_t(got);
        // One read may end inside a buffer. With buffers of 10 and 20 bytes and 15 read, the first
        // is used up and the second continues 5 bytes in.
        for (std::size_t left = std::size_t(got); left > 0;) {
            iovec& b = buffers[next];
            const std::size_t n = std::min(left, b.iov_len);
            b.iov_base = static_cast<std::uint8_t*>(b.iov_base) + n;
            b.iov_len -= n;
            left -= n;
            if (b.iov_len == 0)
                ++next;
        }
    }
    return true;
}

void TMemoryStream::LoadFromFile(const QString& fileName)
{
    // The file is read completely before Data changes, so a failed read leaves the stream as it
    // was.
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    Data.assign(bytes.begin(), bytes.end());
    Pos = 0;
}

void TMemoryStream::SaveToFile(const QString& fileName) const
{
    TSafeFileWriter out(fileName);
    out.Write(Data.data(), Data.size());
    out.Commit();
}
