#include "histclust.h"

#include "Graphics.h"

namespace {
// EndRun's last argument: the result replaces the whole working image.
constexpr bool kReplacing = true;
} // namespace

THistogramSegmentation::THistogramSegmentation(bool CreateSuspended, TSegmentationSurface* Surface, TBitmap* Image,
                                               const std::vector<unsigned int>& Thresholds, TChannel Channel)
    : TSegmentationWorker(Surface, Image), Output(CopyOf(*Image)), Thresholds(Thresholds), Channel(Channel)
{
    // Band levels must come out exact: a palette or 5-bit components would snap them.
    Output->SetPixelFormat(TPixelFormat::pf24bit);
    if (!CreateSuspended)
        Resume();
}

THistogramSegmentation::~THistogramSegmentation() = default;

void THistogramSegmentation::Run()
{
    BeginRun(Output->Width(), QStringLiteral("Processing..."));
    RecolorByBands(*Output, Thresholds, Channel, [&](int x) {
        if (AfterColumn)
            AfterColumn(x);
        // Only a window that is going away stops a run (see Abandon).
        return ReportProgress(x);
    });
    EndRun(
        QStringLiteral("Done."),
        [this](TBitmap& target) {
            // The result is a 24-bit image; the working image becomes one too (still the same
            // object), so that the levels are kept exactly. It takes the result's pixels
            // whenever they cover it.
            if (target.Empty() || (target.Width() == Output->Width() && target.Height() == Output->Height())) {
                target = std::move(*Output);
                return;
            }
            target.SetPixelFormat(TPixelFormat::pf24bit);
            target.Canvas()->Draw(0, 0, *Output);
        },
        kReplacing);
}
