#include "Picture.h"

#include "Gif.h"
#include "Icon.h"
#include "Jpeg.h"
#include "Metafile.h"

#include <QFileInfo>

namespace {

QString ExtensionOf(const QString& fileName)
{
    return QFileInfo(fileName).suffix();
}

template <class T>
std::unique_ptr<TGraphic> Make()
{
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
    {"ico", Make<TIcon>},
    {"emf", Make<TMetafile>},
    {"wmf", Make<TMetafile>},
};

std::unique_ptr<TGraphic> GraphicFor(const QString& extension)
{
    const QString ext = extension.toLower();
    for (const auto& reader : kReaders)
        if (ext == QLatin1String(reader.Extension))
            return reader.Create();
    return nullptr;
}

} // namespace

void TPicture::LoadFromFile(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName);
    std::unique_ptr<TGraphic> graphic = GraphicFor(ext);
    if (!graphic)
        throw EInvalidGraphic(Format(Messages::UnknownExtension, {ext}), "unknown extension");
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
    return TSaveFormat::sfBitmap;
}

namespace {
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
    case TSaveFormat::sfGif: {
        auto gif = std::make_unique<TGIFImage>();
        gif->Assign(bitmap);
        gif->SaveToFile(fileName);
        break;
    }
    case TSaveFormat::sfJpeg: {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->Assign(bitmap);
        jpeg->SaveToFile(fileName);
        break;
    }
    case TSaveFormat::sfBitmap:
        bitmap.SaveToFile(fileName);
        break;
    }
}
