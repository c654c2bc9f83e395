// What Export Labels and Export Object Labels of the Objects window do on their thread, for a
// 24-megapixel result banded into three regions: the region statistics, the colour label map
// and its PNG or TIFF file; the objects anew and their 32-bit TIFF. The file is not written.
// Each figure is the best of five runs: how long the main loop would have stopped, were the
// work done there. Plain main; run it as
//   build/bench/bench_label_maps [--threads N] [width height]
#include "Banding.h"
#include "BenchImages.h"
#include "BenchPictures.h"
#include "BenchWindows.h"
#include "GreyImageFile.h"
#include "LabelMaps.h"
#include "Objects.h"
#include "Parallel.h"
#include "RegionStatistics.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QSize size = PictureSize(ArgumentsAfterThreads(QCoreApplication::arguments()));
    const int width = size.width(), height = size.height();
    const TBitmap source = PhotoLike(width, height);
    TBitmap result = source;
    RecolorByBands(result, {0, 100, 150, 256}, TChannel::chLuminosity, [](int) { return true; });
    const TSourceValues values = SourceValues(source, TChannel::chLuminosity);

    const auto colourLabels = [&](const char* name) {
        return [&, name] {
            std::vector<TColourLow> colours;
            for (const TRegionStatistic& r : RegionStatistics(result, values))
                colours.push_back({r.Colour, r.Low});
            const TColourLabelMap map = ColourLabelMap(result, std::move(colours));
            return EncodeGreyImageFile(QString::fromLatin1(name), map.Samples(), map.Width, map.Height, map.Bits)->size();
        };
    };
    const auto objectLabels = [&] {
        const TObjects objects = FindObjects(result);
        return EncodeGreyImageFile(QStringLiteral("ids.tif"), objects.Ids.data(), objects.Width, objects.Height, 32)
            ->size();
    };
    const struct {
        const char* Name;
        std::function<std::size_t()> Work;
    } works[] = {
        {"Export Labels, PNG", colourLabels("labels.png")},
        {"Export Labels, TIFF", colourLabels("labels.tif")},
        {"Export Object Labels, TIFF", objectLabels},
    };
    std::printf("image %d x %d, 3 regions, %u scan threads\n", width, height, ScanThreads());
    for (const auto& w : works) {
        std::size_t bytes = 0;
        const double seconds = Best(5, [&] { bytes = w.Work(); });
        std::printf("%-28s %8.1f ms  (%zu bytes)\n", w.Name, seconds * 1000, bytes);
    }
    return 0;
}
