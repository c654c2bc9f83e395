// The label colours of a clustering run.
#include "ColorTagger.h"

#include <QStringList>

#include <cstdlib>

std::function<std::time_t()> ClusteringClock = [] { return std::time(nullptr); };

const TColor TColorTagger::FixedPalette[14] = {
    clWhite, clTeal, clOlive, clLime, clFuchsia, clGreen, clPurple,
    clGray, clRed, clAqua, clYellow, clMaroon, clBlue, clBlack,
};

TColorTagger::TColorTagger(unsigned count)
{
    if (count < 14)
        return;
    if (count > MaxCount)
        throw EInvalidOperation(Format("Cannot make %s distinct label colours; there are at most %s.",
                                       {QString::number(count), QString::number(MaxCount)}));
    Colors = std::make_unique<std::set<TColor>>(std::begin(FixedPalette), std::end(FixedPalette));
    std::srand(unsigned(ClusteringClock()));
    for (unsigned added = 14; added < count; ++added) {
        TColor candidate;
        do {
            const unsigned red = unsigned(std::rand()) % 256;
            const unsigned green = unsigned(std::rand()) % 256;
            const unsigned blue = unsigned(std::rand()) % 256;
            candidate = 0x02000000 | blue << 16 | green << 8 | red;
            // A colour paints only its red, green and blue, so one that looks like a
            // built-in colour would be taken for it on the result: draw again.
        } while (Colors->count(candidate) || Colors->count(candidate & 0xFFFFFF));
        Colors->insert(candidate);
    }
    Position = Colors->begin();
}

TColor TColorTagger::CurrentColor() const
{
    return Colors ? *Position : FixedPalette[PaletteIndex];
}

TColor TColorTagger::NextColor()
{
    if (!Colors) {
        PaletteIndex = (PaletteIndex + 1) % 14;
        return FixedPalette[PaletteIndex];
    }
    if (++Position == Colors->end())
        Position = Colors->begin();
    return *Position;
}
