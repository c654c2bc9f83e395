#include "Metafile.h"

#include "GdiPlayer.h"
#include "MetafilePlayers.h"

#include <QPainter>

#include <cmath>

namespace {
const char* const kMetafileTooLarge = "Metafile is too large (%dx%d)";
}

void TMetafile::LoadFromStream(TMemoryStream& stream)
{
    const std::int64_t start = std::min(stream.Position(), stream.Size());
    std::vector<std::uint8_t> data(stream.Memory() + start, stream.Memory() + stream.Size());
    const TByteReader file(data.data(), data.size(), kMetafileInvalid);

    bool enhanced;
    if (IsPlaceableWmf(file))
        enhanced = false;
    else if (IsEmf(file))
        enhanced = true;
    else
        file.Fail("neither kind of metafile");
    const TMetafileSize size = enhanced ? ReadEmfSize(file) : ReadWmfSize(file);
    const double w = std::round(size.Width), h = std::round(size.Height);
    if (!(w >= 1 && h >= 1))
        file.Fail("empty frame");
    // The frame comes from 16- and 32-bit fields scaled to 96 dpi: its sides fit in 64 bits.
    const std::int64_t width = std::int64_t(w), height = std::int64_t(h);
    if (width > kMaxBitmapDimension || height > kMaxBitmapDimension)
        CheckPixelBudget(width, height, kMetafileTooLarge);
    // Every record is read and checked now, so that drawing later cannot fail. Checking
    // allocates nothing of the frame's size; the frame meets the pixel budget after it.
    const QRectF frame(0, 0, w, h);
    if (enhanced)
        PlayEmf(file, nullptr, frame);
    else
        PlayWmf(file, nullptr, frame);
    CheckPixelBudget(width, height, kMetafileTooLarge);

    Data = std::move(data);
    W = int(width);
    H = int(height);
    IsEnhanced = enhanced;
    stream.SetPosition(stream.Size());
}

void TMetafile::Draw(TCanvas& canvas, int x, int y) const
{
    if (Empty())
        return;
    canvas.Paint([&](QPainter& p) {
        p.save();
        const TByteReader file(Data.data(), Data.size(), kMetafileInvalid);
        const QRectF frame(x, y, W, H);
        if (IsEnhanced)
            PlayEmf(file, &p, frame);
        else
            PlayWmf(file, &p, frame);
        p.restore();
    });
}
