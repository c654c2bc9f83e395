#include "Picture.h"

#include "Gif.h"
#include "Icon.h"
#include "Jpeg.h"
#include "Metafile.h"
#include "Png.h"
#include "Tiff.h"
#include "Webp.h"

#include <QFileInfo>

#include <optional>
#include <type_traits>

namespace {

// Gives the part after the last dot, without the dot: "a.tar.gz" gives "gz", and a name with no
// dot gives an empty string. The case is kept, so the error message in LoadFromFile shows the
// extension as it was typed.
QString ExtensionOf(const QString& fileName)
{
    return QFileInfo(fileName).suffix();
}

template <class T>
std::unique_ptr<TGraphic> Make()
{
    // Each instantiation has the same signature whatever T is, which lets the table below hold
    // them as plain function pointers.
    return std::make_unique<T>();
}

// The bitmap written through a picture object of that kind, freed also when writing fails.
template <class T>
void WriteAs(const TBitmap& bitmap, const QString& fileName, const TSaveProgress& progress)
{
    auto picture = std::make_unique<T>();
    picture->Assign(bitmap);
    if constexpr (std::is_base_of_v<TBitmapPicture, T>)
        picture->OnProgress = progress;
    picture->SaveToFile(fileName);
}

void WriteBitmap(const TBitmap& bitmap, const QString& fileName, const TSaveProgress&)
{
    bitmap.SaveToFile(fileName);
}

// The same bytes into memory.
template <class T>
void EncodeAs(const TBitmap& bitmap, TMemoryStream& stream)
{
    auto picture = std::make_unique<T>();
    picture->Assign(bitmap);
    picture->SaveToStream(stream);
}

void EncodeBitmap(const TBitmap& bitmap, TMemoryStream& stream)
{
    bitmap.SaveToStream(stream);
}

// When a document opened from a file of the kind may be written back to that file: at once,
// where we write its format without loss, or only once it has been saved by name.
enum class TSaveInPlace { AtOnce, AfterSaveAs };

// Every kind of picture file: its extensions in lower case, its reader, and the format in
// which we write it, if we do.
struct TFileKind {
    const char* Extensions[2];
    std::unique_ptr<TGraphic> (*Read)();
    std::optional<TSaveFormat> Format;
    void (*Write)(const TBitmap& bitmap, const QString& fileName, const TSaveProgress& progress);
    void (*Encode)(const TBitmap& bitmap, TMemoryStream& stream);
    TSaveInPlace InPlace;
};

constexpr TFileKind kFileKinds[] = {
    {{"bmp"}, Make<TBitmap>, TSaveFormat::sfBitmap, WriteBitmap, EncodeBitmap, TSaveInPlace::AtOnce},
    {{"jpg", "jpeg"}, Make<TJPEGImage>, TSaveFormat::sfJpeg, WriteAs<TJPEGImage>, EncodeAs<TJPEGImage>, TSaveInPlace::AfterSaveAs},
    {{"gif"}, Make<TGIFImage>, TSaveFormat::sfGif, WriteAs<TGIFImage>, EncodeAs<TGIFImage>, TSaveInPlace::AfterSaveAs},
    {{"png"}, Make<TPNGImage>, TSaveFormat::sfPng, WriteAs<TPNGImage>, EncodeAs<TPNGImage>, TSaveInPlace::AtOnce},
    {{"tif", "tiff"}, Make<TTIFFImage>, TSaveFormat::sfTiff, WriteAs<TTIFFImage>, EncodeAs<TTIFFImage>, TSaveInPlace::AtOnce},
    // Written losslessly, but the file read may have been lossy.
    {{"webp"}, Make<TWebPImage>, TSaveFormat::sfWebp, WriteAs<TWebPImage>, EncodeAs<TWebPImage>, TSaveInPlace::AfterSaveAs},
    // Not written: saved under their own name they become bitmaps.
    {{"ico"}, Make<TIcon>, std::nullopt, nullptr, nullptr, TSaveInPlace::AfterSaveAs},
    {{"emf", "wmf"}, Make<TMetafile>, std::nullopt, nullptr, nullptr, TSaveInPlace::AfterSaveAs},
};

// The kind named by the file's extension, without regard to case; null for any other.
const TFileKind* KindOf(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName).toLower();
    for (const TFileKind& kind : kFileKinds)
        for (const char* extension : kind.Extensions)
            if (extension && ext == QLatin1String(extension))
                return &kind;
    return nullptr;
}

} // namespace

void TPicture::LoadFromFile(const QString& fileName)
{
    const TFileKind* kind = KindOf(fileName);
    if (!kind)
        throw EInvalidGraphic(Format(Messages::UnknownExtension, {ExtensionOf(fileName)}), "unknown extension");
    std::unique_ptr<TGraphic> graphic = kind->Read();
    graphic->LoadFromFile(fileName);
    GraphicPtr = std::move(graphic);
}

TSaveFormat SaveFormatFor(const QString& fileName)
{
    // Kinds that we do not write, and names of no kind, are written as bitmaps.
    const TFileKind* kind = KindOf(fileName);
    return kind && kind->Format ? *kind->Format : TSaveFormat::sfBitmap;
}

bool SavedLosslessInPlace(const QString& fileName)
{
    const TFileKind* kind = KindOf(fileName);
    return kind && kind->InPlace == TSaveInPlace::AtOnce;
}

namespace {
template <class TConvert> void ConvertOrDraw(const TGraphic* graphic, TBitmap& bitmap, TConvert convert)
{
    if (!graphic) {
        bitmap = TBitmap();
        return;
    }
    TBitmap converted;
    if (graphic->ConvertsToBitmap()) {
        convert(converted);
    } else {
        // Icons and metafiles: drawn over white at their own size.
        converted.SetSize(graphic->Width(), graphic->Height());
        graphic->Draw(*converted.Canvas(), 0, 0);
    }
    bitmap = std::move(converted);
}
} // namespace

void PictureToBitmap(const TPicture& picture, TBitmap& bitmap)
{
    const TGraphic* graphic = picture.Graphic();
    ConvertOrDraw(graphic, bitmap, [&](TBitmap& converted) { converted.Assign(*graphic); });
}

// The fallback in ConvertOrDraw still draws from this graphic, so a MoveTo that refuses with
// EConvertError must do so before it gives up its contents.
void PictureToBitmap(TPicture&& picture, TBitmap& bitmap)
{
    TGraphic* graphic = picture.Graphic();
    ConvertOrDraw(graphic, bitmap, [&](TBitmap& converted) { graphic->MoveTo(converted); });
}

void WriteImage(const TBitmap& bitmap, const QString& fileName, TSaveFormat format, const TSaveProgress& progress)
{
    // Every writer ends in TMemoryStream::SaveToFile, which replaces the file only once the
    // new one is complete.
    for (const TFileKind& kind : kFileKinds)
        if (kind.Format == format) {
            kind.Write(bitmap, fileName, progress);
            return;
        }
    throw EInvalidGraphic(QStringLiteral("No writer for this format"));
}

void EncodeImage(const TBitmap& bitmap, TSaveFormat format, TMemoryStream& stream)
{
    for (const TFileKind& kind : kFileKinds)
        if (kind.Format == format) {
            kind.Encode(bitmap, stream);
            return;
        }
    throw EInvalidGraphic(QStringLiteral("No writer for this format"));
}
