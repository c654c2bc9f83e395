/*
 * Encodes grey samples in memory as PNG or TIFF, chosen by the file name's suffix in upper or
 * lower case.
 */
#include "GreyImageFile.h"

#include "PngEncoder.h"
#include "Tiff.h"

#include <QFileInfo>

namespace {
bool IsPngName(const QString& FileName) { return QFileInfo(FileName).suffix().toLower() == QLatin1String("png"); }
} // namespace

bool TakesGreyImage(const QString& FileName, int Bits)
{
    const QString ext = QFileInfo(FileName).suffix().toLower();
    // The 16-bit limit holds for PNG alone; TIFF names pass at any depth.
    return (IsPngName(FileName) && Bits <= 16) || ext == QLatin1String("tif") || ext == QLatin1String("tiff");
}

std::optional<std::vector<std::uint8_t>> EncodeGreyImageFile(const QString& FileName, const void* Samples, int Width,
                                                             int Height, int Bits)
{
    if (!TakesGreyImage(FileName, Bits))
        return std::nullopt;
    if (IsPngName(FileName))
        return EncodeGreyPng(Samples, Width, Height, Bits);
    // Only tif and tiff names get here.
    return EncodeGreyTiff(Samples, Width, Height, Bits);
}
