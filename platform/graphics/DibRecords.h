// The records of device-independent bitmaps, as the BMP format names them, for the DIB
// decoder and the BMP file form. Only the graphics wing includes this.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "DIB records are copied in host byte order");

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

// OS/2 1.x.
struct BITMAPCOREHEADER {
    std::uint32_t bcSize;
    std::uint16_t bcWidth;
    std::uint16_t bcHeight;
    std::uint16_t bcPlanes;
    std::uint16_t bcBitCount;
};

// OS/2 2.x; a file may give only the first 16 to 64 bytes, the rest reads as zero.
struct BITMAPINFOHEADER2 {
    std::uint32_t cbFix;
    std::uint32_t cx;
    std::uint32_t cy;
    std::uint16_t cPlanes;
    std::uint16_t cBitCount;
    std::uint32_t ulCompression;
    std::uint32_t cbImage;
    std::uint32_t cxResolution;
    std::uint32_t cyResolution;
    std::uint32_t cclrUsed;
    std::uint32_t cclrImportant;
    std::uint16_t usUnits;
    std::uint16_t usReserved;
    std::uint16_t usRecording;
    std::uint16_t usRendering;
    std::uint32_t cSize1;
    std::uint32_t cSize2;
    std::uint32_t ulColorEncoding;
    std::uint32_t ulIdentifier;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

// The Windows headers of 52, 56 and 108 bytes are leading parts of this one.
struct BITMAPV5HEADER {
    std::uint32_t bV5Size;
    std::int32_t bV5Width;
    std::int32_t bV5Height;
    std::uint16_t bV5Planes;
    std::uint16_t bV5BitCount;
    std::uint32_t bV5Compression;
    std::uint32_t bV5SizeImage;
    std::int32_t bV5XPelsPerMeter;
    std::int32_t bV5YPelsPerMeter;
    std::uint32_t bV5ClrUsed;
    std::uint32_t bV5ClrImportant;
    std::uint32_t bV5RedMask;
    std::uint32_t bV5GreenMask;
    std::uint32_t bV5BlueMask;
    std::uint32_t bV5AlphaMask;
    std::uint32_t bV5CSType;
    std::int32_t bV5Endpoints[9];
    std::uint32_t bV5GammaRed;
    std::uint32_t bV5GammaGreen;
    std::uint32_t bV5GammaBlue;
    std::uint32_t bV5Intent;
    std::uint32_t bV5ProfileData;
    std::uint32_t bV5ProfileSize;
    std::uint32_t bV5Reserved;
};

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

struct RGBTRIPLE {
    std::uint8_t rgbtBlue;
    std::uint8_t rgbtGreen;
    std::uint8_t rgbtRed;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPCOREHEADER) == 12);
static_assert(sizeof(BITMAPINFOHEADER2) == 64);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPV5HEADER) == 124);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(RGBTRIPLE) == 3);

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// Masks of 5-6-5 pixels, and the defaults of 16- and 32-bit pixels without bit fields.
inline constexpr std::uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};
inline constexpr std::uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};
inline constexpr std::uint32_t kMask888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
