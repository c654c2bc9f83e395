// Inputs that fuzzing found, kept under tests/data/<format>/malformed/ and named by what they
// break: the name before its number says which check must refuse the file. Every file there
// is refused with that check's message and reason, and the reader keeps what it held.
#include "Gif.h"
#include "Jpeg.h"

#include "../support/PictureTesting.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One row ties a file name to the check that must refuse it. Reason is compared for each file, but
// a null Message leaves the text unchecked, for messages that vary with the file.
struct TMalformedKind {
    const char* Format; // the folder under tests/data
    const char* Breaks; // the name of its files, before "-NN"
    const char* Message;
    const char* Reason;
};

// The JPEG reasons are libjpeg's message templates with their placeholders unfilled, so they do
// not depend on the bytes in the file.
const TMalformedKind kKinds[] = {
    {"gif", "ends-early", "GIF image is truncated", "D_GIF_ERR_READ_FAILED"},
    {"gif", "screen-descriptor-cut", "GIF image is truncated", "D_GIF_ERR_NO_SCRN_DSCR"},
    {"gif", "image-data-cut", "GIF image is truncated", "D_GIF_ERR_EOF_TOO_SOON"},
    {"gif", "corrupt-image-data", "GIF encoded data is corrupt", "D_GIF_ERR_IMAGE_DEFECT"},
    {"gif", "lzw-code-size-beyond-11", "GIF encoded data is corrupt", "LZW code size"},
    {"gif", "unknown-block", "GIF image contains an unknown block", "D_GIF_ERR_WRONG_RECORD"},
    {"gif", "unknown-version", "Unknown GIF version", "D_GIF_ERR_NOT_GIF_FILE"},
    {"gif", "no-frames", "GIF image has no frames", "no frames"},
    {"gif", "no-colour-table", "GIF image has no color table", "D_GIF_ERR_NO_COLOR_MAP"},
    {"gif", "huge-screen", nullptr, EInvalidGraphic::kOverLimit}, // the message gives the size
    {"jpeg", "not-a-jpeg", "JPEG error #53", "Not a JPEG file: starts with 0x%02x 0x%02x"},
    {"jpeg", "no-image", "JPEG error #51", "JPEG datastream contains no image"},
    {"jpeg", "unsupported-marker", "JPEG error #68", "Unsupported marker type 0x%02x"},
    {"jpeg", "bad-huffman-table", "JPEG error #8", "Bogus Huffman table definition"},
    {"jpeg", "undefined-quantization-table", "JPEG error #52", "Quantization table 0x%02x was not defined"},
};

// Whatever is not "gif" gets the JPEG reader, so a further format needs its own branch here as
// well as rows in kKinds.
std::unique_ptr<TGraphic> ReaderFor(const QString& format)
{
    if (format == QLatin1String("gif"))
        return std::make_unique<TGIFImage>();
    return std::make_unique<TJPEGImage>();
}

// The result points into kKinds and must not be freed; it is null when no row fits.
const TMalformedKind* KindOf(const QString& format, const QString& fileName)
{
    // The names contain hyphens themselves, so the cut is at the last one: "no-frames-01.gif"
    // gives "no-frames", where the first would give "no".
    const QString breaks = fileName.left(fileName.lastIndexOf(u'-'));
    for (const TMalformedKind& k : kKinds)
        if (format == QLatin1String(k.Format) && breaks == QLatin1String(k.Breaks))
            return &k;
    return nullptr;
}

} // namespace

TEST(Malformed, EveryFoundInputIsRefusedByTheCheckItsNameSays)
{
    const std::pair<QString, QString> folders[] = {{QStringLiteral("gif"), QStringLiteral("*.gif")},
                                                   {QStringLiteral("jpeg"), QStringLiteral("*.jpg")}};
    for (const auto& [format, pattern] : folders) {
        const QDir dir(FixturePath(format + QStringLiteral("/malformed")));
        const QStringList files = dir.entryList({pattern}, QDir::Files);
        // An absent folder also lists as empty, and without this check the loop would pass having
        // tested nothing.
        EXPECT_FALSE(files.isEmpty()) << format.toStdString();
        for (const QString& name : files) {
            SCOPED_TRACE((format + u'/' + name).toStdString());
            const TMalformedKind* kind = KindOf(format, name);
            // This ends the whole test, not just this file, because kind is dereferenced below.
            ASSERT_NE(kind, nullptr) << "no check is named so";
            // A new reader for each file starts out empty, so Empty() at the end shows that the
            // refused load left nothing behind.
            const std::unique_ptr<TGraphic> reader = ReaderFor(format);
            const std::optional<TRefused> refused =
                LoadRefusal(*reader, FixtureBytes(format + QStringLiteral("/malformed/") + name));
            ASSERT_TRUE(refused.has_value()) << "accepted";
            EXPECT_EQ(refused->Reason, kind->Reason);
            if (kind->Message)
                EXPECT_EQ(refused->Message, kind->Message);
            EXPECT_TRUE(reader->Empty());
        }
    }
}
