#include "histclust.h"

#include "Classes.h"
#include "MainSurface.h"

#include <QProgressBar>

THistogramSegmentation::THistogramSegmentation(bool CreateSuspended, TMainSurface* MainWindow, TBitmap* Image,
                                               const std::vector<unsigned int>& Thresholds, TChannel Channel)
    : TSegmentationWorker(MainWindow), Output(std::make_unique<TBitmap>()), Target(Image), Thresholds(Thresholds),
      Channel(Channel)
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
    RunToTheEnd([this] {
        ProgressMax = Output->Width();
        MainThreadStep([this] { BeginRun(); });
        SegmentChannel(Channel);
        MainThreadStep([this] { EndRun(); });
    });
}

void THistogramSegmentation::SegmentChannel(TChannel Channel)
{
    const std::function<void()> update = [this] { UpdateProgress(); };
    RecolorByBands(*Output, Thresholds, Channel, [&](int x) {
        if (AfterColumn)
            AfterColumn(x);
        Progress = x;
        MainThreadStep(update);
        // Only a window that is going away stops a run (see Abandon).
        return !Terminated();
    });
}

void THistogramSegmentation::BeginRun()
{
    QProgressBar* bar = MainWindow->GetProgressBar();
    bar->setVisible(true);
    bar->setMinimum(0);
    bar->setMaximum(ProgressMax);
    MainWindow->SetBusy(true);
    MainWindow->GetStatusBar()->SetSimpleText(QStringLiteral("Processing..."));
}

void THistogramSegmentation::UpdateProgress()
{
    MainWindow->GetProgressBar()->SetPosition(Progress);
}

void THistogramSegmentation::EndRun()
{
    MainWindow->GetProgressBar()->setVisible(false);
    MainWindow->GetStatusBar()->SetSimpleText(QStringLiteral("Done."));
    MainWindow->SetBusy(false);
    // The result is a 24-bit image; the working image becomes one too (still the same
    // object), so that the levels are kept exactly.
    Target->SetPixelFormat(TPixelFormat::pf24bit);
    Target->Canvas()->Draw(0, 0, *Output);
    MainWindow->GetDisplay()->Invalidate();
}
