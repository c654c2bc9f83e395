#include "histclust.h"

#include "Classes.h"
#include "PixelScan.h"
#include "ThresholdList.h"

#include <QProgressBar>

#include <algorithm>
#include <new>

namespace {
// Columns are recoloured as strips of this many, each strip row by row, which follows the
// row-major memory; the result and the order in which columns finish are those of a
// column-by-column scan, since a pixel's new colour depends only on its old one. Wider
// strips read memory more smoothly; narrower ones report progress more evenly.
constexpr int kStripColumns = 512;

template <TChannel C>
void RecolourStrips(TBitmap& image, const std::array<TColor, 256>& colours, const std::function<bool(int)>& columnDone)
{
    // The colour of a pixel's band. For luminosity the table is indexed by R + G + B, so the
    // division by 3 of the channel rule is done once per sum when the table is built.
    std::array<TColor, 766> bySum{};
    if constexpr (C == TChannel::chLuminosity)
        for (unsigned sum = 0; sum < bySum.size(); ++sum)
            bySum[sum] = colours[sum / 3];
    auto Colour = [&](TColor pixel) {
        if constexpr (C == TChannel::chLuminosity)
            return bySum[GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel)];
        else
            return colours[ChannelValue(pixel, C)];
    };
    TPixelScan canvas(image);
    const int w = canvas.Width(), h = canvas.Height();
    for (int x0 = 0; x0 < w; x0 += kStripColumns) {
        const int x1 = std::min(w, x0 + kStripColumns);
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x) {
                const TColor c = Colour(canvas.Pixels(x, y));
                if (c != kNoBand)
                    canvas.SetPixel(x, y, c);
            }
        for (int x = x0; x < x1; ++x)
            if (!columnDone(x))
                return;
    }
}
} // namespace

void RecolourByBands(TBitmap& Image, const std::vector<unsigned int>& Thresholds, TChannel Channel,
                     const std::function<bool(int)>& ColumnDone)
{
    const std::array<TColor, 256> colours = BandColourTable(Thresholds, Channel);
    switch (Channel) {
    case TChannel::chLuminosity: RecolourStrips<TChannel::chLuminosity>(Image, colours, ColumnDone); return;
    case TChannel::chRed: RecolourStrips<TChannel::chRed>(Image, colours, ColumnDone); return;
    case TChannel::chGreen: RecolourStrips<TChannel::chGreen>(Image, colours, ColumnDone); return;
    case TChannel::chBlue: RecolourStrips<TChannel::chBlue>(Image, colours, ColumnDone); return;
    }
    for (int x = 0; x < Image.Width(); ++x)
        if (!ColumnDone(x))
            return;
}

THistogramSegmentation::THistogramSegmentation(bool CreateSuspended, TMainSurface* MainWindow, TBitmap* Image,
                                               const std::vector<unsigned int>& Thresholds, TChannel Channel)
    // Always built suspended: the thread may start only once this object is complete.
    : TThread(true), Output(std::make_unique<TBitmap>()), Target(Image), Thresholds(Thresholds),
      MainWindow(MainWindow), Channel(Channel)
{
    if (Image->Empty()) {
        // The BMP form holds no image without pixels; there is nothing to copy.
        Output->SetSize(Image->Width(), Image->Height());
    } else {
        auto stream = std::make_unique<TMemoryStream>();
        Image->SaveToStream(*stream);
        stream->SetPosition(0);
        Output->LoadFromStream(*stream);
    }
    // Band levels must come out exact: a palette or 5-bit components would snap them.
    Output->SetPixelFormat(TPixelFormat::pf24bit);
    if (!CreateSuspended)
        Resume();
}

THistogramSegmentation::~THistogramSegmentation() = default;

void THistogramSegmentation::Execute()
{
    try {
        ProgressMax = Output->Width();
        Synchronize([this] { BeginRun(); });
        SegmentChannel(Channel);
        Synchronize([this] { EndRun(); });
    } catch (const std::bad_alloc&) {
        if (Fail(QString::fromLatin1(Messages::OutOfMemory)))
            throw EOutOfMemory(FailureMessage);
    } catch (const Exception& e) {
        if (Fail(e.Message))
            throw;
    } catch (const std::exception& e) {
        if (Fail(QString::fromLocal8Bit(e.what())))
            throw;
    }
}

// Ends a failed run in order on the main thread. The failure then escapes Execute, so the
// thread shows it in the exception box after OnTerminate; not when nobody is left to see it.
bool THistogramSegmentation::Fail(const QString& message)
{
    FailureMessage = message;
    Synchronize([this] { FailRun(); });
    return !Abandoned;
}

void THistogramSegmentation::SegmentChannel(TChannel Channel)
{
    const std::function<void()> update = [this] { UpdateProgress(); };
    RecolourByBands(*Output, Thresholds, Channel, [&](int x) {
        Progress = x;
        Synchronize(update);
        // Only a window that is going away stops a run (see Abandon).
        return !Terminated();
    });
}

void THistogramSegmentation::BeginRun()
{
    if (Abandoned)
        return;
    QProgressBar* bar = MainWindow->GetProgressBar();
    bar->setVisible(true);
    bar->setMinimum(0);
    bar->setMaximum(ProgressMax);
    MainWindow->SetBusy(true);
    MainWindow->GetStatusBar()->SetSimpleText(QStringLiteral("Processing..."));
}

void THistogramSegmentation::UpdateProgress()
{
    if (Abandoned)
        return;
    MainWindow->GetProgressBar()->setValue(Progress);
}

void THistogramSegmentation::EndRun()
{
    if (Abandoned)
        return;
    MainWindow->GetProgressBar()->setVisible(false);
    MainWindow->GetStatusBar()->SetSimpleText(QStringLiteral("Done."));
    MainWindow->SetBusy(false);
    // The result is a 24-bit image; the working image becomes one too (still the same
    // object), so that the levels are kept exactly.
    Target->SetPixelFormat(TPixelFormat::pf24bit);
    Target->Canvas()->Draw(0, 0, *Output);
    MainWindow->GetDisplay()->Invalidate();
}

void THistogramSegmentation::FailRun()
{
    if (Abandoned)
        return;
    MainWindow->GetProgressBar()->setVisible(false);
    MainWindow->SetBusy(false);
    MainWindow->GetStatusBar()->SetSimpleText(FailureMessage);
}
