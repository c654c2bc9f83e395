/*
 * Numbers the colours of an image and writes each pixel's number into a plane. ColourLabelMap
 * sorts the colours and passes their order to ColourLabels, which fills a 16-bit plane in
 * parallel; the result is then narrowed to bytes if the colours are few enough.
 */
#include "LabelMaps.h"

#include "Graphics.h"
#include "Parallel.h"

#include <algorithm>
#include <unordered_map>

TPlane<std::uint16_t> ColourLabels(const TBitmap& Result, const std::vector<TColor>& Order)
{
    const int w = Result.Width(), h = Result.Height();
    TPlane<std::uint16_t> labels;
    if (w <= 0 || h <= 0)
        return labels;
    labels.resize(std::size_t(w) * std::size_t(h));
    std::unordered_map<TColor, std::uint16_t> number;
    // Stopping at 0xFFFF entries keeps i + 1 within 16 bits and leaves 0 for unlisted colours. A
    // colour listed twice keeps its first number, as emplace does not overwrite.
    for (std::size_t i = 0; i < Order.size() && i < 0xFFFF; ++i)
        number.emplace(Order[i], std::uint16_t(i + 1));
    constexpr int kRows = 64;
    ParallelFor(std::size_t((h + kRows - 1) / kRows), [&](std::size_t part) {
        // Neighbours mostly share a colour: the last one's number is looked up once.
        TColor last = clInvalidPixel;
        std::uint16_t lastNumber = 0;
        for (int y = int(part) * kRows, end = std::min(h, y + kRows); y < end; ++y) {
            std::uint16_t* out = labels.data() + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x) {
                const TColor c = Result.GetPixel(x, y);
                if (c != last) {
                    // The threads share this map, so it is searched with find; operator[] could
                    // insert and change it under the others.
                    const auto it = number.find(c);
                    last = c;
                    lastNumber = it == number.end() ? 0 : it->second;
                }
                out[x] = lastNumber;
            }
        }
    });
    return labels;
}

TColourLabelMap ColourLabelMap(const TBitmap& Result, std::vector<TColourLow> Colours)
{
    const auto rgb = [](TColor c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    std::sort(Colours.begin(), Colours.end(), [&](const TColourLow& a, const TColourLow& b) {
        // For example, #ff0000 with Low 10, #00ff00 with 3 and #0000ff with 3 become numbers 3, 2
        // and 1.
        return std::pair(a.Low, rgb(a.Colour)) < std::pair(b.Low, rgb(b.Colour));
    });
    std::vector<TColor> order;
    order.reserve(Colours.size());
    for (const TColourLow& c : Colours)
        order.push_back(c.Colour);
    TColourLabelMap map;
    map.Width = Result.Width();
    map.Height = Result.Height();
    map.Wide = ColourLabels(Result, order);
    if (order.size() <= 255) {
        map.Narrow.assign(map.Wide.begin(), map.Wide.end());
        map.Wide = {};
    } else {
        map.Bits = 16;
    }
    return map;
}
