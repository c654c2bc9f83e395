// A greyscale image of 8, 16 or 32-bit samples as the file its name's extension names, for
// the label maps written beside a result.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Whether such an image of Bits a sample can be written under FileName: as PNG for ".png" up
// to 16 bits, as TIFF for ".tif" or ".tiff" (any case).
bool TakesGreyImage(const QString& FileName, int Bits);

// The file of width x height samples (bytes, or words in the machine's order) row by row,
// in the format FileName takes; nothing for a name that takes none. An empty image raises
// EInvalidGraphic.
std::optional<std::vector<std::uint8_t>> EncodeGreyImageFile(const QString& FileName, const void* Samples, int Width,
                                                             int Height, int Bits);
