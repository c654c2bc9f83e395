/*
 * Picks the picture class or save format from a file name's extension alone, ignoring case; the
 * file's content plays no part in the choice. An unknown extension is an error when loading but
 * means bitmap when choosing a save format.
 */
#include "Picture.h"

#include "Icon.h"

#include <QFileInfo>

namespace {

QString ExtensionOf(const QString& fileName)
{
    return QFileInfo(fileName).suffix();
}

std::unique_ptr<TGraphic> GraphicFor(const QString& extension)
{
    const QString ext = extension.toLower();
    if (ext == QLatin1String("bmp"))
        return std::make_unique<TBitmap>();
    if (ext == QLatin1String("ico"))
        return std::make_unique<TIcon>();
    return nullptr;
}

} // namespace

void TPicture::LoadFromFile(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName);
    std::unique_ptr<TGraphic> graphic = GraphicFor(ext);
    if (!graphic)
        throw EInvalidGraphic(Format(Messages::UnknownExtension, {ext}));
    graphic->LoadFromFile(fileName);
    // The old picture is replaced only here, after the load has returned; an exception from it
    // leaves GraphicPtr as it was.
    GraphicPtr = std::move(graphic);
}

TSaveFormat SaveFormatFor(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return TSaveFormat::sfJpeg;
    if (ext == QLatin1String("gif"))
        return TSaveFormat::sfGif;
    // A name without an extension ends here too.
    return TSaveFormat::sfBitmap;
}

void WriteImage(const TBitmap& bitmap, const QString& fileName, TSaveFormat format)
{
    switch (format) {
    case TSaveFormat::sfGif:
    case TSaveFormat::sfJpeg:
    case TSaveFormat::sfBitmap:
        bitmap.SaveToFile(fileName);
        break;
    }
}
