#include "histclust.h"

#include "Classes.h"

#include <QProgressBar>

#include <algorithm>
#include <new>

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
