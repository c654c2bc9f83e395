// What every picture writer shares: an image without pixels is refused and nothing is written.
#include "Gif.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "Png.h"
#include "Tiff.h"
#include "Webp.h"

#include <gtest/gtest.h>

namespace {

template <class TPicture> class EveryWriter : public ::testing::Test {};

// A bitmap writes itself; every other picture is assigned one first.
template <class TPicture> void Save(const TBitmap& image, TMemoryStream& stream)
{
    if constexpr (std::is_same_v<TPicture, TBitmap>) {
        image.SaveToStream(stream);
    } else {
        TPicture picture;
        picture.Assign(image);
        picture.SaveToStream(stream);
    }
}

using TWriters = ::testing::Types<TBitmap, TPNGImage, TJPEGImage, TTIFFImage, TWebPImage, TGIFImage>;
TYPED_TEST_SUITE(EveryWriter, TWriters);

TYPED_TEST(EveryWriter, RefusesAnImageWithoutPixelsAndWritesNothing)
{
    for (const TBitmap& empty : {TBitmap(), TBitmap(0, 5), TBitmap(7, 0)}) {
        TMemoryStream s;
        EXPECT_THROW(Save<TypeParam>(empty, s), EInvalidGraphic) << empty.Width() << " x " << empty.Height();
        EXPECT_EQ(s.Size(), 0);
    }
}

} // namespace
