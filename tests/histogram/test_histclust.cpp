/*
 * Checks that pixels are recoloured to the middle level of the band their channel value falls in,
 * first by calling the function directly, then through a worker thread. The direct tests compare
 * colours, the order of column reports and the results under different thread counts. The worker
 * tests run against a surface that logs its state at each busy change; a good run goes from busy
 * through progress by column to idle and then the new image. Failed and abandoned runs must leave
 * the old pixels in place.
 */
#include "histclust.h"

#include "FakeSurface.h"
#include "MessageRecorder.h"
#include "ScanThreads.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <new>
#include <string>

namespace {

using List = std::vector<unsigned int>;

// A band runs from its threshold up to but not including the next, and its level is the low edge
// plus half the width, rounded down: 0 to 100 gives 50, 100 to 256 gives 178, and 255 to 256 gives
// 255. For a single colour channel the other two components become zero; luminosity writes the
// level to all three.
TEST(RecolorByBands, RecolorsEachPixelByItsBand)
{
    const struct {
        const char* Name;
        List Bands;
        TChannel Channel;
        TColor Before, After;
    } cases[] = {
        {"one band, luminosity", {0, 256}, TChannel::chLuminosity, RGB(3, 250, 90), RGB(128, 128, 128)},
        {"one band, red", {0, 256}, TChannel::chRed, RGB(3, 250, 90), RGB(128, 0, 0)},
        {"one band, green", {0, 256}, TChannel::chGreen, RGB(3, 250, 90), RGB(0, 128, 0)},
        {"one band, blue", {0, 256}, TChannel::chBlue, RGB(3, 250, 90), RGB(0, 0, 128)},
        {"dark band", {0, 100, 256}, TChannel::chLuminosity, RGB(99, 100, 98), RGB(50, 50, 50)},
        {"light band", {0, 100, 256}, TChannel::chLuminosity, RGB(100, 100, 100), RGB(178, 178, 178)},
        {"red clears green and blue", {0, 100, 256}, TChannel::chRed, RGB(200, 30, 40), RGB(178, 0, 0)},
        {"green clears red and blue", {0, 100, 256}, TChannel::chGreen, RGB(200, 30, 40), RGB(0, 50, 0)},
        {"blue clears red and green", {0, 100, 256}, TChannel::chBlue, RGB(1, 2, 255), RGB(0, 0, 178)},
        {"255 alone", {0, 255, 256}, TChannel::chLuminosity, clWhite, clWhite},
        {"254 below it", {0, 255, 256}, TChannel::chLuminosity, RGB(255, 255, 254), RGB(127, 127, 127)},
        {"red zero", {0, 1, 256}, TChannel::chRed, RGB(0, 255, 255), clBlack},
        {"red one", {0, 1, 256}, TChannel::chRed, RGB(1, 0, 0), RGB(128, 0, 0)},
        {"not a channel", {0, 256}, TChannel(7), RGB(3, 250, 90), RGB(3, 250, 90)},
        // A list that leaves values out: those pixels stay as they were.
        {"below every band", {10, 20}, TChannel::chRed, RGB(9, 30, 40), RGB(9, 30, 40)},
        {"inside the only band", {10, 20}, TChannel::chRed, RGB(10, 30, 40), RGB(15, 0, 0)},
        {"above every band", {10, 20}, TChannel::chLuminosity, RGB(20, 20, 20), RGB(20, 20, 20)},
    };
    for (const auto& c : cases) {
        // Wide and tall enough to cross strip edges.
        TBitmap image(261, 3);
        image.Fill(c.Before);
        RecolorByBands(image, c.Bands, c.Channel, [](int) { return true; });
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 261; ++x)
                ASSERT_EQ(image.GetPixel(x, y), c.After) << c.Name << " at " << x << "," << y;
    }
}

TEST(RecolorByBands, ReportsEveryColumnInOrderOnceItIsDone)
{
    for (int width : {0, 1, 64, 65, 256, 257, 600}) {
        TBitmap image(width, 2);
        image.Fill(clWhite);
        std::vector<int> reported;
        RecolorByBands(image, {0, 256}, TChannel::chLuminosity, [&](int x) {
            // The column just reported is finished, top to bottom. Its bytes alone are read:
            // the columns after it may still be in the works on other threads.
            for (int y = 0; y < 2; ++y) {
                const std::uint8_t* p = image.ScanLine(y) + 3 * x;
                EXPECT_EQ(RGB(p[2], p[1], p[0]), RGB(128, 128, 128)) << "column " << x << ", row " << y;
            }
            reported.push_back(x);
            return true;
        });
        std::vector<int> expected(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            expected[std::size_t(x)] = x;
        EXPECT_EQ(reported, expected) << "width " << width;
    }
}

TEST(RecolorByBands, StopsReportingWhenAsked)
{
    TBitmap image(300, 2);
    std::vector<int> reported;
    RecolorByBands(image, {0, 256}, TChannel::chRed, [&](int x) {
        reported.push_back(x);
        // The report of column 10 is the first to return false, and it has already been recorded,
        // so columns 0 to 10 make eleven reports.
        return x < 10;
    });
    EXPECT_EQ(reported.back(), 10);
    EXPECT_EQ(reported.size(), 11u);
}

TEST(RecolorByBands, EveryThreadCountRecolorsLikeOnePixelAtATime)
{
    const List bands = {0, 17, 100, 101, 256};
    // The colour of a pixel as the bands give it: the level of the band holding its value.
    auto expectedColor = [&](TColor c, TChannel channel) {
        const unsigned v = ChannelValue(c, channel);
        std::size_t i = 0;
        // The search has no end check: it relies on the bands covering 0 to 255 without a gap,
        // which the list's first 0 and last 256 ensure.
        while (!(bands[i] <= v && v < bands[i + 1]))
            ++i;
        // For the band 17 to 100 this is 17 + 83 / 2 = 58; for the band 100 to 101, one value
        // wide, it is 100 itself.
        const unsigned m = bands[i] + (bands[i + 1] - bands[i]) / 2;
        switch (channel) {
        case TChannel::chRed: return RGB(m, 0, 0);
        case TChannel::chGreen: return RGB(0, m, 0);
        case TChannel::chBlue: return RGB(0, 0, m);
        default: return RGB(m, m, m);
        }
    };
    const struct {
        int Width, Height;
        TPixelFormat Format;
    } sizes[] = {{1021, 517, TPixelFormat::pf24bit},
                 {129, 2049, TPixelFormat::pf24bit},
                 {333, 95, TPixelFormat::pf32bit},
                 {2051, 301, TPixelFormat::pf24bit}};
    for (const auto& size : sizes)
        for (TChannel channel : {TChannel::chLuminosity, TChannel::chRed, TChannel::chGreen, TChannel::chBlue})
            for (unsigned threads : kScanThreadCounts) {
                const TScanThreadsGuard guard(threads);
                const TBitmap before = ScatteredImage(size.Width, size.Height, size.Format);
                TBitmap image = before;
                int next = 0;
                // Counting on from 0 checks order and completeness together: a skipped, repeated
                // or swapped column breaks the match, and the final count must equal the width.
                RecolorByBands(image, bands, channel, [&](int x) {
                    EXPECT_EQ(x, next++);
                    return true;
                });
                EXPECT_EQ(next, size.Width);
                for (int y = 0; y < size.Height; ++y)
                    for (int x = 0; x < size.Width; ++x)
                        ASSERT_EQ(image.GetPixel(x, y), expectedColor(before.GetPixel(x, y), channel))
                            << size.Width << " x " << size.Height << ", channel " << int(channel) << ", " << threads
                            << " threads, at " << x << "," << y;
            }
}

// A surface that writes down, at each change of the busy state, what the window showed then.
class TRecordingSurface : public TFakeSurface {
public:
    // Logs before handing the change on, so an entry shows what the worker had set up by that
    // moment. With FailOnBusy the throw comes before both the log and the base class, leaving no
    // entry and no busy change; a call with false still goes through, so the end of a failed run
    // is not disturbed.
    void SetBusy(bool value) override
    {
        if (FailOnBusy && value)
            throw EOutOfResources(QStringLiteral("Out of system resources"));
        Log.push_back(std::string(value ? "busy" : "idle") + " bar " + (ProgressVisible ? "shown" : "hidden") +
                      " max " + std::to_string(ProgressMax) + " status " + Status.toStdString() + " pixel " + std::to_string(Image.GetPixel(0, 0)));
        TFakeSurface::SetBusy(value);
    }
    std::vector<std::string> Log;
    bool FailOnBusy = false;
};

struct WorkerRun {
    std::vector<int> Positions;
    bool Terminated = false;
};

// The worker starts suspended so that both handlers are in place before its first step, and it is
// deleted after WaitFor, when the run is over. OnProgress is cleared at the end because its lambda
// refers to the local run, while the surface outlives this call and may serve another run.
WorkerRun RunWorker(TRecordingSurface& surface, const List& bands, TChannel channel)
{
    WorkerRun run;
    auto* worker = new THistogramSegmentation(kCreateSuspended, &surface, &surface.Image, bands, channel);
    surface.OnProgress = [&](int v) { run.Positions.push_back(v); };
    worker->OnTerminate = [&](TThread*) { run.Terminated = true; };
    worker->Resume();
    worker->WaitFor();
    delete worker;
    surface.OnProgress = nullptr;
    return run;
}

TEST(THistogramSegmentation, RunsItsStepsInOrderAndDrawsTheResult)
{
    TRecordingSurface surface;
    surface.Image = TBitmap(300, 4);
    surface.Image.Fill(RGB(200, 30, 40));
    surface.Status = QStringLiteral("Ready");
    const TBitmap* const same = &surface.Image;

    const WorkerRun run = RunWorker(surface, {0, 100, 256}, TChannel::chRed);

    // At the busy change the bar is already shown with its maximum set to the width, while the
    // status is still the old one. At the idle change the status and bar are final but the pixel
    // still has its old colour: the result goes into the image after the busy state has ended.
    const std::vector<std::string> expectedLog = {
        "busy bar shown max 300 status Ready pixel " + std::to_string(RGB(200, 30, 40)),
        "idle bar hidden max 300 status Done. pixel " + std::to_string(RGB(200, 30, 40)),
    };
    EXPECT_EQ(surface.Log, expectedLog);
    EXPECT_EQ(surface.Status, QStringLiteral("Done."));
    EXPECT_FALSE(surface.ProgressVisible);
    ASSERT_EQ(run.Positions.size(), 300u);
    for (int x = 0; x < 300; ++x)
        EXPECT_EQ(run.Positions[std::size_t(x)], x);
    EXPECT_TRUE(run.Terminated);
    EXPECT_EQ(&surface.Image, same);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(surface.Image.GetPixel(x, y), RGB(178, 0, 0));
}

TEST(THistogramSegmentation, ImageWithoutColumnsStillStartsAndEnds)
{
    TRecordingSurface surface;
    surface.Image = TBitmap(0, 5);
    // With no columns there is nothing to report, but the busy state still has to go on and off
    // again and the status has to reach its end text.
    const WorkerRun run = RunWorker(surface, {0, 256}, TChannel::chLuminosity);
    EXPECT_TRUE(run.Positions.empty());
    EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(surface.Status, QStringLiteral("Done."));
}

// Band levels come out exact whatever the working image's format, and the working image
// stays the same object.
TEST(THistogramSegmentation, LevelsAreExactOnImagesWithFewColors)
{
    // The levels 50 and 178 are in none of these palettes and cannot be held exactly in five bits,
    // where the nearest steps to 50 are about 49 and 57. Hence the result is expected in 24-bit
    // format whatever the image had before.
    const struct {
        const char* Name;
        TPixelFormat Format;
        std::vector<TColor> Palette;
    } cases[] = {
        {"black and white palette", TPixelFormat::pf1bit, {clBlack, clWhite}},
        {"16 colours", TPixelFormat::pf4bit, {clBlack, clWhite, clRed, clBlue}},
        {"256 colours", TPixelFormat::pf8bit, {clBlack, clWhite, clRed, clBlue}},
        {"5-bit components", TPixelFormat::pf15bit, {}},
        {"5-6-5 components", TPixelFormat::pf16bit, {}},
    };
    for (const auto& c : cases) {
        TRecordingSurface surface;
        surface.Image = TBitmap(5, 2, c.Format);
        if (!c.Palette.empty())
            surface.Image.SetPalette(c.Palette);
        surface.Image.Fill(clBlack);
        surface.Image.SetPixel(4, 1, clWhite);
        const TBitmap* const same = &surface.Image;
        RunWorker(surface, {0, 100, 256}, TChannel::chLuminosity);
        EXPECT_EQ(&surface.Image, same);
        EXPECT_EQ(surface.Image.PixelFormat(), TPixelFormat::pf24bit) << c.Name;
        EXPECT_EQ(surface.Image.GetPixel(0, 0), RGB(50, 50, 50)) << c.Name;
        EXPECT_EQ(surface.Image.GetPixel(4, 1), RGB(178, 178, 178)) << c.Name;
    }
}

TEST(THistogramSegmentation, FailureEndsTheRunAndIsShown)
{
    TMessageRecorder boxes;
    Application->Title = QStringLiteral("Parvalo");
    TRecordingSurface surface;
    // Makes the switch to busy throw. The message is then expected twice: as it stands in the
    // status, and with a full stop added in the one error box.
    surface.FailOnBusy = true;
    surface.Image = TBitmap(10, 10);
    surface.Image.Fill(clWhite);
    const WorkerRun run = RunWorker(surface, {0, 256}, TChannel::chLuminosity);
    EXPECT_TRUE(run.Terminated);
    EXPECT_FALSE(surface.Busy);
    EXPECT_FALSE(surface.ProgressVisible);
    EXPECT_EQ(surface.Status, QStringLiteral("Out of system resources"));
    EXPECT_EQ(surface.Image.GetPixel(3, 3), clWhite);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("Out of system resources."));
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Parvalo"));
    EXPECT_EQ(boxes.Shown[0].Flags, MB_OK | MB_ICONERROR);
}

TEST(THistogramSegmentation, MemoryRunningOutMidwayLeavesTheImageAndANewRunWorks)
{
    // 24-bit images are recoloured on the pool's threads, paletted ones on the worker alone.
    const struct {
        const char* Name;
        TPixelFormat Format;
        int FailAtColumn;
    } cases[] = {
        {"24-bit, first column", TPixelFormat::pf24bit, 0},
        {"24-bit, midway", TPixelFormat::pf24bit, 600},
        {"24-bit, last column", TPixelFormat::pf24bit, 1199},
        {"256 colours, midway", TPixelFormat::pf8bit, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMessageRecorder boxes;
        TRecordingSurface surface;
        surface.Image = TBitmap(1200, 300, c.Format);
        // The palette contains the fill colour, so the red value stays 200 in the 256-colour case
        // and the second run can expect the level 178 there as well.
        if (c.Format == TPixelFormat::pf8bit)
            surface.Image.SetPalette({clBlack, clWhite, RGB(200, 30, 40)});
        surface.Image.Fill(RGB(200, 30, 40));
        const TBitmap before = surface.Image;
        // Built here and not through RunWorker because the column hook has to be set before the
        // worker is resumed.
        auto* worker = new THistogramSegmentation(kCreateSuspended, &surface, &surface.Image, {0, 100, 256},
                                                  TChannel::chRed);
        worker->AfterColumn = [&](int x) {
            if (x == c.FailAtColumn)
                throw std::bad_alloc();
        };
        worker->Resume();
        worker->WaitFor();
        delete worker;

        EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false}));
        EXPECT_FALSE(surface.ProgressVisible);
        EXPECT_EQ(surface.Status, QStringLiteral("Out of memory"));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("Out of memory."));
        // No partial result may show: even when the exception comes at the last column, 1199, the
        // image keeps its old format and pixels and no change is signalled.
        EXPECT_EQ(surface.ImageChangedCount, 0);
        EXPECT_EQ(surface.Image.PixelFormat(), c.Format);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 1200; ++x)
                ASSERT_EQ(surface.Image.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;

        // The same surface is used again, so its list of busy changes grows by a second pair,
        // while the count of boxes stays at one because this run succeeds.
        RunWorker(surface, {0, 100, 256}, TChannel::chRed);
        EXPECT_EQ(surface.BusyChanges, (std::vector<bool>{true, false, true, false}));
        EXPECT_EQ(surface.Status, QStringLiteral("Done."));
        EXPECT_EQ(boxes.Shown.size(), 1u);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 1200; ++x)
                ASSERT_EQ(surface.Image.GetPixel(x, y), RGB(178, 0, 0)) << x << "," << y;
    }
}

TEST(THistogramSegmentation, AbandonedRunTouchesNothing)
{
    TMessageRecorder boxes;
    TRecordingSurface surface;
    surface.Image = TBitmap(4000, 1000);
    surface.Image.Fill(clWhite);
    auto* worker = new THistogramSegmentation(kCreateSuspended, &surface, &surface.Image, {0, 256}, TChannel::chLuminosity);
    bool terminated = false;
    worker->OnTerminate = [&](TThread*) { terminated = true; };
    worker->Resume();
    // By now the worker may already be running. The handler is cleared before the run is abandoned
    // and told to stop, so its end goes unreported, and WaitFor comes before the delete so that
    // the thread has ended by then.
    worker->OnTerminate = nullptr;
    worker->Abandon();
    worker->Terminate();
    worker->WaitFor();
    delete worker;
    EXPECT_FALSE(terminated);
    // The empty log shows that not even the first busy change reached the surface, although the
    // worker had been resumed.
    EXPECT_TRUE(surface.Log.empty());
    EXPECT_EQ(surface.Image.GetPixel(0, 0), clWhite);
    EXPECT_TRUE(boxes.Shown.empty());
}

} // namespace
