/*
 * Converts file names between the system's bytes and QString without losing bytes that are not
 * UTF-8. FileNameFromBytes turns each such byte into a lone surrogate and FileNameBytes turns it
 * back; the path, link and file tests do their system calls on those bytes. PrintableFileName
 * makes such names readable for messages. FileNameFromDialog mends a name already decoded with
 * loss, by looking through the folders on disk.
 */
#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The range starts at byte 0x80 because a byte below that is ASCII, valid on its own, and so never
// kept this way.
constexpr char16_t kFirstKeptByte = 0xDC80, kLastKeptByte = 0xDCFF;

// The length of the valid UTF-8 sequence at p (n bytes left), or 0. Overlong forms, encoded
// surrogates and code points beyond U+10FFFF are not valid.
int SequenceLength(const unsigned char* p, qsizetype n)
{
    const unsigned lead = p[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // ED A0 80 would be the surrogate U+D800, so ED takes a second byte of at most 9F; E0 with
        // one below A0 would be overlong.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    // The length tests come first, so p[1] is read only when the whole sequence is at hand.
    if (length == 0 || n < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// Whether name[i] is a kept byte: a surrogate of that range that is not the second half of
// a pair.
bool IsKeptByte(QStringView name, qsizetype i)
{
    const char16_t c = name[i].unicode();
    // The look back matters for real characters: U+1F480 is the pair D83D DC80, whose second half
    // lies in the kept range.
    return c >= kFirstKeptByte && c <= kLastKeptByte && !(i > 0 && name[i - 1].isHighSurrogate());
}

QByteArray CurrentFolderBytes()
{
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too short, so it doubles and tries again; on other errors Qt's
    // own idea of the folder is used.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QFile::encodeName(QDir::currentPath());
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

// The one entry of the folder whose name Qt decodes to part; empty if none or several.
QByteArray EntryDecodedAs(const QByteArray& folder, const QString& part)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return {};
    QByteArray found;
    int matches = 0;
    // The first match is copied, as the next readdir may overwrite the entry; the loop runs on to
    // find out whether a second one exists.
    while (const dirent* entry = ::readdir(dir))
        if (QFile::decodeName(entry->d_name) == part && ++matches == 1)
            found = entry->d_name;
    ::closedir(dir);
    return matches == 1 ? found : QByteArray();
}

} // namespace

QString FileNameFromBytes(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    QString name;
    qsizetype run = 0; // where the valid UTF-8 not yet decoded starts
    for (qsizetype i = 0; i < bytes.size();) {
        if (const int length = SequenceLength(p + i, bytes.size() - i); length > 0) {
            i += length;
            continue;
        }
        // For the bytes 61 FF 62 this appends "a", then U+DCFF, and run moves to the last byte,
        // which the return decodes. Only one byte is skipped, so a valid sequence right after a
        // bad byte is still found.
        name += QString::fromUtf8(bytes.sliced(run, i - run));
        name += QChar(char16_t(0xDC00 + p[i]));
        run = ++i;
    }
    return name + QString::fromUtf8(bytes.sliced(run));
}

QByteArray FileNameBytes(QStringView name)
{
    QByteArray bytes;
    qsizetype run = 0; // where the text not yet converted starts
    for (qsizetype i = 0; i < name.size(); ++i)
        if (IsKeptByte(name, i)) {
            bytes += name.sliced(run, i - run).toUtf8();
            bytes += char(name[i].unicode() - 0xDC00);
            run = i + 1;
        }
    return bytes + name.sliced(run).toUtf8();
}

QString PrintableFileName(const QString& text)
{
    QString shown;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (IsKeptByte(text, i)) {
            shown += QStringView(text).sliced(run, i - run);
            shown += QStringLiteral("\\x%1").arg(text[i].unicode() - 0xDC00, 2, 16, QChar(u'0'));
            run = i + 1;
        }
    // After a kept byte run is at least 1, so 0 means there was none.
    if (run == 0)
        return text;
    return shown.append(QStringView(text).sliced(run));
}

QString FileNameOfUrl(const QUrl& url)
{
    // The fully encoded path is plain ASCII, so Latin-1 loses nothing, and %FF becomes the byte FF
    // without passing through a UTF-8 decoder.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    return (host.isEmpty() ? QString() : QStringLiteral("//") + host) + FileNameFromBytes(path);
}

QString AbsoluteFileName(const QString& name)
{
    if (name.isEmpty())
        return {};
    QString path = name.startsWith(u'/') ? QString() : FileNameFromBytes(CurrentFolderBytes());
    if (name != u'.') {
        if (!path.isEmpty() && !path.endsWith(u'/'))
            path += u'/';
        path += name;
    }
    // A trailing slash says the name is a folder's, and stays.
    const bool folder = path.size() > 1 && path.endsWith(u'/');
    // cleanPath drops the trailing slash, so it is put back: "../x/" in /home/u gives "/home/x/".
    // The test for a slash keeps the root from getting two.
    path = QDir::cleanPath(path);
    return folder && !path.endsWith(u'/') ? path + u'/' : path;
}

QString LinkedFile(const QString& name)
{
    const QByteArray path = FileNameBytes(name);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    // With a null buffer realpath allocates the result, which must go back through free.
    char* target = ::realpath(path.constData(), nullptr);
    if (!target)
        return {};
    const QString resolved = FileNameFromBytes(target);
    std::free(target);
    return resolved;
}

bool IsRegularFile(const QString& name)
{
    struct stat st {};
    return ::stat(FileNameBytes(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const QString& name)
{
    struct stat st {};
    return ::stat(FileNameBytes(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString FileNameFromDialog(const QString& name)
{
    if (!name.contains(QChar::ReplacementCharacter))
        return name;
    const QStringList parts = name.split(u'/');
    QByteArray path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // An absolute name splits into an empty first part, so an empty path after part 0 stands
        // for the root.
        const QByteArray folder = i == 0 ? QByteArray(".") : path.isEmpty() ? QByteArray("/") : path;
        const QByteArray before = path;
        path += (i == 0 ? QByteArray() : QByteArray("/")) + FileNameBytes(parts[i]);
        struct stat st {};
        // A part that exists as written is kept, since a name on disk may really contain U+FFFD.
        // Parts are settled from the left, so each search runs in the folder already mended.
        if (!parts[i].contains(QChar::ReplacementCharacter) || ::lstat(path.constData(), &st) == 0)
            continue;
        if (const QByteArray entry = EntryDecodedAs(folder, parts[i]); !entry.isEmpty())
            path = (i == 0 ? QByteArray() : before + '/') + entry;
    }
    return FileNameFromBytes(path);
}
