#include "Graphics.h"

#include <gtest/gtest.h>

TEST(Bitmap, NewBitmapIs24BitAndWhite)
{
    TBitmap b;
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b.Canvas()->Pixels(x, y), clWhite);
    EXPECT_EQ(b.Canvas()->Pixels(5, 0), clInvalidPixel);
    EXPECT_EQ(b.Canvas()->Pixels(-1, 0), clInvalidPixel);
}
