/*
 * Links file names to picture classes in both directions. Loading looks the extension up in a
 * table of factories and lets the object it gets read the file; saving maps the extension to a
 * TSaveFormat, which WriteImage turns into a short-lived picture object that takes the bitmap and
 * writes it. PictureToBitmap stands between the two and flattens a loaded graphic into a bitmap,
 * by copy or by move. Loading and flattening work on a local object and move it into place as the
 * last step, so an exception leaves the destination as it was.
 */
#include "Picture.h"

#include "Gif.h"
#include "Icon.h"
#include "Jpeg.h"
#include "Metafile.h"
#include "Png.h"
#include "Tiff.h"
#include "Webp.h"

#include <QFileInfo>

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

// The readers, by extension in lower case.
const struct {
    const char* Extension;
    std::unique_ptr<TGraphic> (*Create)();
} kReaders[] = {
    {"bmp", Make<TBitmap>},
    {"jpg", Make<TJPEGImage>},
    {"jpeg", Make<TJPEGImage>},
    {"gif", Make<TGIFImage>},
    {"png", Make<TPNGImage>},
    {"tif", Make<TTIFFImage>},
    {"tiff", Make<TTIFFImage>},
    {"webp", Make<TWebPImage>},
    {"ico", Make<TIcon>},
    {"emf", Make<TMetafile>},
    {"wmf", Make<TMetafile>},
};

// The bitmap written through a picture object of that kind, freed also when writing fails.
template <class T>
void WriteAs(const TBitmap& bitmap, const QString& fileName)
{
    auto picture = std::make_unique<T>();
    picture->Assign(bitmap);
    picture->SaveToFile(fileName);
}

std::unique_ptr<TGraphic> GraphicFor(const QString& extension)
{
    const QString ext = extension.toLower();
    for (const auto& reader : kReaders)
        if (ext == QLatin1String(reader.Extension))
            return reader.Create();
    // Null covers the empty extension too; the caller turns it into the exception.
    return nullptr;
}

} // namespace

void TPicture::LoadFromFile(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName);
    std::unique_ptr<TGraphic> graphic = GraphicFor(ext);
    if (!graphic)
        throw EInvalidGraphic(Format(Messages::UnknownExtension, {ext}), "unknown extension");
    // If this throws, only the local object is destroyed and GraphicPtr is still untouched.
    graphic->LoadFromFile(fileName);
    GraphicPtr = std::move(graphic);
}

TSaveFormat SaveFormatFor(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return TSaveFormat::sfJpeg;
    if (ext == QLatin1String("gif"))
        return TSaveFormat::sfGif;
    if (ext == QLatin1String("png"))
        return TSaveFormat::sfPng;
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return TSaveFormat::sfTiff;
    if (ext == QLatin1String("webp"))
        return TSaveFormat::sfWebp;
    return TSaveFormat::sfBitmap;
}

bool SavedLosslessInPlace(const QString& fileName)
{
    switch (SaveFormatFor(fileName)) {
    case TSaveFormat::sfBitmap:
        // Only a file that is a bitmap by name: other names are written as bitmaps too.
        return ExtensionOf(fileName).compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;
    case TSaveFormat::sfPng:
    case TSaveFormat::sfTiff:
        return true;
    default:
        return false;
    }
}

namespace {
// convert runs only after the null check, so the lambdas passed in may dereference their graphic
// freely.
template <class TConvert> void ConvertOrDraw(const TGraphic* graphic, TBitmap& bitmap, TConvert convert)
{
    if (!graphic) {
        bitmap = TBitmap();
        return;
    }
    TBitmap converted;
    try {
        convert(converted);
    } catch (const EConvertError&) {
        // Icons and metafiles: drawn over white at their own size.
        converted = TBitmap();
        // The bitmap was reset just before, because a refused conversion may have left something
        // in it.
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

void WriteImage(const TBitmap& bitmap, const QString& fileName, TSaveFormat format)
{
    // Every writer ends in TMemoryStream::SaveToFile, which replaces the file only once the
    // new one is complete.
    switch (format) {
    case TSaveFormat::sfGif:
        WriteAs<TGIFImage>(bitmap, fileName);
        break;
    case TSaveFormat::sfJpeg:
        WriteAs<TJPEGImage>(bitmap, fileName);
        break;
    case TSaveFormat::sfPng:
        WriteAs<TPNGImage>(bitmap, fileName);
        break;
    case TSaveFormat::sfTiff:
        WriteAs<TTIFFImage>(bitmap, fileName);
        break;
    case TSaveFormat::sfWebp:
        WriteAs<TWebPImage>(bitmap, fileName);
        break;
    case TSaveFormat::sfBitmap:
        bitmap.SaveToFile(fileName);
        break;
    }
}
