// A picture of any readable kind, loaded by file extension, and the choice of save format.
#pragma once

#include "Graphics.h"

#include <functional>
#include <memory>

class TPicture {
public:
    // Picks the reader from the extension (without regard to case) and loads the file.
    // Unknown extension: EInvalidGraphic "Unknown picture file extension (.%s)";
    // unreadable file: EFOpenError "Cannot open file %s"; damaged data: the reader's message.
    // On failure the picture keeps what it held before.
    void LoadFromFile(const QString& fileName);

    TGraphic* Graphic() const { return GraphicPtr.get(); }
    // Makes the picture hold that graphic (or nothing).
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { GraphicPtr = std::move(graphic); }
    int Width() const { return GraphicPtr ? GraphicPtr->Width() : 0; }
    int Height() const { return GraphicPtr ? GraphicPtr->Height() : 0; }

private:
    std::unique_ptr<TGraphic> GraphicPtr;
};

// The format in which an image is written.
enum class TSaveFormat { sfGif = 0, sfJpeg = 1, sfBitmap = 2, sfPng = 3, sfTiff = 4, sfWebp = 5 };

// ".jpg"/".jpeg" give sfJpeg, ".gif" sfGif, ".png" sfPng, ".tif"/".tiff" sfTiff, ".webp"
// sfWebp (lossless), anything else (or no extension) sfBitmap.
TSaveFormat SaveFormatFor(const QString& fileName);

// Whether a document of that name, once opened, may be written back in place at once: its
// extension names a lossless format that we write: ".bmp", ".png", ".tif", ".tiff". (A WebP
// file may have been lossy; it is saved in place once saved by name, as JPEG and GIF are.)
bool SavedLosslessInPlace(const QString& fileName);

// Converts the picture into the bitmap by assignment; a kind that does not convert (its
// ConvertsToBitmap is false: icons, metafiles) is drawn instead onto a white 24-bit bitmap of
// its size. The bitmap is replaced only on success; an empty picture gives an empty bitmap.
void PictureToBitmap(const TPicture& picture, TBitmap& bitmap);
// The same for a picture no longer needed: its pixels move into the bitmap where they can,
// so that no second copy of a large image is held, and the picture may be left empty.
void PictureToBitmap(TPicture&& picture, TBitmap& bitmap);

// Told how far the encoding of a save has come, in percent, on the thread that saves.
using TSaveProgress = std::function<void(int Percent)>;

// Writes the bitmap to the file in that format, safely (the old file survives a failure).
// The TIFF and WebP encoders tell progress how far they have come; the others say nothing.
void WriteImage(const TBitmap& bitmap, const QString& fileName, TSaveFormat format,
                const TSaveProgress& progress = {});
// The bytes WriteImage would write, into the stream.
void EncodeImage(const TBitmap& bitmap, TSaveFormat format, TMemoryStream& stream);
