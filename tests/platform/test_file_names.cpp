// File names as bytes: names that are not UTF-8 are read and written under exactly their
// bytes, and messages show those bytes as \xHH.
#include "FileNames.h"
#include "FileTesting.h"
#include "Graphics.h"
#include "Picture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Inverse of FileNameBytes, which the tests use to get from a QString back to the bytes on disk.
QString Named(const QByteArray& bytes) { return FileNameFromBytes(bytes); }
// How Qt's own listing of a folder shows a name.
QString AsQtShowsIt(const QByteArray& bytes) { return QFile::decodeName(bytes); }

TEST(FileNames, EveryNameComesBackToItsBytesAndShowsItsOddBytesEscaped)
{
    for (const TRawName& n : RawNames()) {
        SCOPED_TRACE(n.Row);
        const QString name = Named(n.Bytes);
        EXPECT_EQ(FileNameBytes(name), n.Bytes);
        EXPECT_EQ(PrintableFileName(name), QString::fromUtf8(n.Shown));
        // Each row therefore needs at least one byte that is not UTF-8; for a plain UTF-8 name
        // both readings agree, as the loop below requires, and this check would fail.
        EXPECT_NE(name, AsQtShowsIt(n.Bytes)); // where Qt would lose them
    }
    // UTF-8 reads as Qt reads it and shows as it is, a pair whose second half lies where kept
    // bytes do (U+10080) as well.
    for (const char* utf8 : {"", "plain.bmp", "caf\xc3\xa9.bmp", "\xf0\x9f\x98\x80.png", "\xf0\x90\x82\x80.bmp", "a\\xffb"}) {
        // U+10080 is the UTF-16 pair D800 DC80. Its DC80 belongs to the pair, so it must neither
        // turn into a single byte 80 nor be escaped.
        SCOPED_TRACE(utf8);
        const QString name = Named(utf8);
        EXPECT_EQ(name, QString::fromUtf8(utf8));
        EXPECT_EQ(FileNameBytes(name), QByteArray(utf8));
        // The last name holds a backslash, x, f, f as ordinary text and is shown unchanged. A name
        // with the real byte FF there is shown the same way, so the printable form cannot be
        // turned back into a file name.
        EXPECT_EQ(PrintableFileName(name), name);
    }
}

TEST(FileNames, APictureNamedSoIsWrittenUnderItsBytesAndReadBack)
{
    for (const TRawName& n : RawNames())
        for (const char* extension : {".bmp", ".png"}) { // read in place, and read whole
            SCOPED_TRACE(std::string(n.Row) + extension);
            TRawFolder dir;
            // The row's last four bytes, the length of an extension such as .bmp, give way to the
            // one under test, which also selects the format through SaveFormatFor.
            const QByteArray bytes = n.Bytes.chopped(4) + extension;
            const QString name = Named(dir / bytes);
            WriteImage(TBitmap(23, 7), name, SaveFormatFor(name));
            // Comparing the whole listing catches a file written under a re-encoded name as well
            // as a temporary file left behind.
            EXPECT_EQ(RawEntries(dir.Bytes()), std::vector<QByteArray>{bytes});
            EXPECT_FALSE(ExistsUnwritable(name));
            TPicture picture;
            ASSERT_NO_THROW(picture.LoadFromFile(name));
            EXPECT_EQ(picture.Width(), 23);
            EXPECT_EQ(picture.Height(), 7);
            WriteImage(TBitmap(5, 4), name, SaveFormatFor(name)); // replaced, not beside it
            EXPECT_EQ(RawEntries(dir.Bytes()), std::vector<QByteArray>{bytes});
        }
}

TEST(FileNames, MessagesShowTheOddBytesEscaped)
{
    TRawFolder dir;
    const QString at = dir.Path() + u'/';
    const QByteArray readOnly = dir / "read\xffonly.bmp";
    TBitmap(3, 3).SaveToFile(Named(readOnly));
    // Mode 0444 denies writing to the owner too, while the folder stays writable. The refusal
    // expected below must thus come from the file's own mode, since replacing a directory entry
    // needs only the folder's permission.
    ASSERT_EQ(::chmod(readOnly.constData(), 0444), 0);
    EXPECT_TRUE(ExistsUnwritable(Named(readOnly)));
    // The actions hold references to dir and readOnly and run only in the loop below, so both must
    // outlive the table. The file in the last row is never created, yet its message is about the
    // extension: that is checked before the file is opened.
    const struct {
        const char* Row;
        std::function<void()> Run;
        QString Message;
    } rows[] = {
        {"a missing picture", [&] { TBitmap().LoadFromFile(Named(dir / "gone\xff.bmp")); },
         "Cannot open file " + at + "gone\\xff.bmp: " + ErrorText(ENOENT)},
        {"a missing file read whole", [&] { TPicture().LoadFromFile(Named(dir / "gone\xfe.png")); },
         "Cannot open file " + at + "gone\\xfe.png: " + ErrorText(ENOENT)},
        {"a folder that is not there", [&] { TBitmap(2, 2).SaveToFile(Named(dir / "no\xfe/x.bmp")); },
         "Cannot create file " + at + "no\\xfe/x.bmp: " + ErrorText(ENOENT)},
        {"a read-only file", [&] { TBitmap(2, 2).SaveToFile(Named(readOnly)); },
         "Cannot create file " + at + "read\\xffonly.bmp: " + ErrorText(EACCES)},
        {"an extension with an odd byte", [&] { TPicture().LoadFromFile(Named(dir / "a.b\xff")); },
         "Unknown picture file extension (.b\\xff)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        try {
            r.Run();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message.toStdString(), r.Message.toStdString());
            EXPECT_EQ(e.what(), r.Message.toStdString());
        }
    }
}

TEST(FileNames, ASaveThroughALinkWithSuchANameReplacesTheFileItLeadsTo)
{
    TRawFolder dir;
    const QByteArray target = dir / "target\xfe.bmp", link = dir / "link\xff.bmp";
    TBitmap(4, 4).SaveToFile(Named(target));
    ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
    EXPECT_EQ(LinkedFile(Named(link)), Named(target));
    TBitmap(9, 2).SaveToFile(Named(link));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell whether the save had
    // put a regular file in its place.
    ASSERT_EQ(::lstat(link.constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    TBitmap read;
    read.LoadFromFile(Named(target));
    // Width 9 comes from the second save; the first left a picture 4 wide.
    EXPECT_EQ(read.Width(), 9);
    // The comparison includes order, so the listing has to give link before target.
    EXPECT_EQ(RawEntries(dir.Bytes()), (std::vector<QByteArray>{"link\xff.bmp", "target\xfe.bmp"}));
}

TEST(FileNames, ADroppedAddressGivesTheBytesOfItsPath)
{
    // The expected literal is split after \xfe because a hex escape takes in every hex digit that
    // follows, and the b of bytes is one.
    EXPECT_EQ(FileNameBytes(FileNameOfUrl(QUrl::fromEncoded("file:///tmp/bad%FF%FEbytes.bmp"))),
              QByteArray("/tmp/bad\xff\xfe" "bytes.bmp"));
    // Where the path is UTF-8, as Qt reads it.
    for (const QUrl& url : {QUrl::fromLocalFile(QString::fromUtf8("/tmp/a b%25#?\xc3\xa9.bmp")),
                            QUrl(QStringLiteral("file://server/share/x.bmp")), QUrl(QStringLiteral("file:///"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        // The first path contains the literal text %25, which must not be decoded a second time
        // into a percent sign. The server address becomes //server/share/x.bmp.
        EXPECT_EQ(FileNameOfUrl(url), url.toLocalFile());
    }
}

TEST(FileNames, ANameIsMadeAbsoluteAsQtMakesItAndKeepsTheFoldersBytes)
{
    for (const char* name : {"", ".", "..", "a", "a/", "./a/../b", "/x//y/", "/", "/a/./b/..", "a//b/./"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AbsoluteFileName(QString::fromLatin1(name)), QFileInfo(QString::fromLatin1(name)).absoluteFilePath());
    }
    TRawFolder dir;
    const QByteArray folder = dir / "here\xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // Taken before entering the folder, whose byte FF would not survive Qt's decoding of the
    // current path.
    const QByteArray before = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const QString absolute = AbsoluteFileName(Named("pic\xfe.bmp"));
    const QString up = AbsoluteFileName(QStringLiteral("../x.bmp"));
    // Both names are worked out inside the folder but checked only after leaving it, so that later
    // tests start from the usual directory.
    ASSERT_EQ(::chdir(before.constData()), 0);
    EXPECT_EQ(FileNameBytes(absolute), folder + "/pic\xfe.bmp");
    // The .. removes the folder's own name, odd byte included, leaving x.bmp beside it.
    EXPECT_EQ(FileNameBytes(up), dir / "x.bmp");
}

TEST(FileNames, ANameFromAFileDialogIsMatchedToTheEntryItShows)
{
    TRawFolder dir;
    const QByteArray at = dir.Bytes() + '/';
    for (const QByteArray& file : {QByteArray("one\xff.bmp"), QByteArray("twin\xfe.bmp"), QByteArray("twin\xfd.bmp"),
                                   QByteArray("real\xef\xbf\xbd.bmp"), QByteArray("real\xfe.bmp"), QByteArray("dir\xff/in\xfe.bmp")}) {
        // The folder must exist before the save. mkdir fails on an existing folder, so a second
        // file listed under the same one would stop the test here.
        if (file.contains('/'))
            ASSERT_EQ(::mkdir((at + file.left(file.indexOf('/'))).constData(), 0700), 0);
        TBitmap(2, 2).SaveToFile(Named(at + file));
    }
    // Qt shows an undecodable byte as U+FFFD, whose UTF-8 form is EF BF BD. Both twin files thus
    // look the same and neither is chosen, while an entry really named with U+FFFD wins over
    // real\xfe, which looks like it. For a new file only the folder part can be matched, and the
    // last part stays as typed.
    const struct {
        const char* Row;
        QString Shown; // as the dialog returns it
        QByteArray File;
    } rows[] = {
        {"a file of its folder", AsQtShowsIt(at + "one\xff.bmp"), at + "one\xff.bmp"},
        {"a file in a folder with such a name too", AsQtShowsIt(at + "dir\xff/in\xfe.bmp"), at + "dir\xff/in\xfe.bmp"},
        {"a new file in such a folder", AsQtShowsIt(at + "dir\xff/new.bmp"), at + "dir\xff/new.bmp"},
        {"two files shown alike: left as shown", AsQtShowsIt(at + "twin\xfe.bmp"), at + "twin\xef\xbf\xbd.bmp"},
        {"a name that does hold U+FFFD", AsQtShowsIt(at + "real\xef\xbf\xbd.bmp"), at + "real\xef\xbf\xbd.bmp"},
        {"a name of UTF-8", QFile::decodeName(at + "plain.bmp"), at + "plain.bmp"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        EXPECT_EQ(FileNameBytes(FileNameFromDialog(r.Shown)), r.File);
    }
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(dir.Bytes().constData()), 0);
    const QString relative = FileNameFromDialog(AsQtShowsIt("dir\xff/in\xfe.bmp"));
    ASSERT_EQ(::chdir(here.constData()), 0);
    // A relative name is matched against the current folder and stays relative.
    EXPECT_EQ(FileNameBytes(relative), QByteArray("dir\xff/in\xfe.bmp"));
}

} // namespace
