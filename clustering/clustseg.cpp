// The clustering worker: the pass loop, its three scans, and the steps it runs on the main
// thread to show progress and results.
#include "clustseg.h"

#include "Graphics.h"
#include "MainSurface.h"

#include <QProgressBar>

#include <algorithm>
#include <array>
#include <bit>
#include <new>

namespace {
constexpr unsigned kNoCluster = ~0u;
// Grows a window's bounds from a centre without going below 0.
std::uint32_t LowBound(std::int64_t centre, std::int32_t tolerance)
{
    const std::int64_t low = centre - tolerance;
    return low < 0 ? 0 : std::uint32_t(low);
}
} // namespace

TPointSet::TPointSet(int width, int height)
    : Height(std::size_t(height)), Bits((std::size_t(width) * std::size_t(height) + 63) / 64)
{
}

std::size_t TPointSet::Count() const
{
    std::size_t n = 0;
    for (std::uint64_t word : Bits)
        n += std::size_t(std::popcount(word));
    return n;
}

TChannelPlane::TChannelPlane(const TBitmap& image, TChannel channel)
    : Width(image.Width()), Height(image.Height()), Values(std::size_t(Width) * std::size_t(Height))
{
    // Rows are read in strips of columns so that the column-ordered writes stay in cache.
    constexpr int kStrip = 64;
    const TPixelFormat format = image.PixelFormat();
    const bool direct = format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit;
    const int step = format == TPixelFormat::pf32bit ? 4 : 3;
    for (int x0 = 0; x0 < Width; x0 += kStrip) {
        const int x1 = std::min(Width, x0 + kStrip);
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* out = Values.data() + y;
            if (direct) {
                const std::uint8_t* p = image.ScanLine(y) + std::ptrdiff_t(x0) * step;
                for (int x = x0; x < x1; ++x, p += step)
                    out[std::size_t(x) * Height] = std::uint8_t(ChannelValue(RGB(p[2], p[1], p[0]), channel));
            } else {
                for (int x = x0; x < x1; ++x)
                    out[std::size_t(x) * Height] = std::uint8_t(ChannelValue(image.GetPixel(x, y), channel));
            }
        }
    }
}

void TLabelPlane::Reset(int width, int height, bool wide, TColor background)
{
    Width = width;
    Height = height;
    BackgroundColor = background;
    Colors.clear();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (wide)
        Labels = std::vector<std::uint16_t>(n, 0xFFFF);
    else
        Labels = std::vector<std::uint8_t>(n, 0xFF);
}

TColor TLabelPlane::Pixel(int x, int y) const
{
    const std::size_t label = std::visit([&](const auto& l) -> std::size_t { return l[std::size_t(x) * Height + y]; }, Labels);
    return label < Colors.size() ? Colors[label] : BackgroundColor;
}

void TLabelPlane::DrawInto(TBitmap& target) const
{
    // Label colours must stay exact, which a palette or 5-bit channels cannot promise.
    if (IsPaletted(target.PixelFormat()) || target.PixelFormat() == TPixelFormat::pf15bit ||
        target.PixelFormat() == TPixelFormat::pf16bit)
        target.SetPixelFormat(TPixelFormat::pf24bit);
    const int w = std::min(Width, target.Width());
    const int h = std::min(Height, target.Height());
    const int step = target.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    std::visit([&](const auto& labels) {
        std::vector<TColor> lut(std::size_t(1) << (8 * sizeof(labels[0])), BackgroundColor);
        std::copy(Colors.begin(), Colors.end(), lut.begin());
        // Strips of columns, so that both the column-ordered labels and the rows stay in cache.
        constexpr int kStrip = 64;
        for (int x0 = 0; x0 < w; x0 += kStrip) {
            const int x1 = std::min(w, x0 + kStrip);
            for (int y = 0; y < h; ++y) {
                std::uint8_t* p = target.ScanLine(y) + std::ptrdiff_t(x0) * step;
                for (int x = x0; x < x1; ++x, p += step) {
                    const TColor c = lut[labels[std::size_t(x) * Height + y]];
                    p[0] = std::uint8_t(GetBValue(c));
                    p[1] = std::uint8_t(GetGValue(c));
                    p[2] = std::uint8_t(GetRValue(c));
                }
            }
        }
    }, Labels);
}

TClusteringSegmentation::TClusteringSegmentation(bool CreateSuspended, TMainSurface* MainWindow, TBitmap* Image,
                                                 std::uint32_t NumClusters, std::int32_t Tolerance, TChannel Channel)
    : TSegmentationWorker(MainWindow), NumClusters(NumClusters),
      Source(*Image, IsChannel(Channel) ? Channel : TChannel::chLuminosity), Target(Image), Tolerance(Tolerance),
      Channel(IsChannel(Channel) ? Channel : TChannel::chLuminosity)
{
    if (!CreateSuspended)
        Resume();
}

TClusteringSegmentation::~TClusteringSegmentation() = default;

void TClusteringSegmentation::Execute()
{
    RunToTheEnd([this] {
        ProgressMax = 3 * Source.Width;
        Progress = 0;
        MainThreadStep([this] { BeginRun(); });
        RunPasses();
        MainThreadStep([this] { EndRun(); });
    });
}

void TClusteringSegmentation::RunPasses()
{
    SeedClusters();
    std::vector<TClusterInfo*> order;
    for (auto& [key, cluster] : Clusters)
        order.push_back(&cluster);
    Pass = 1;
    for (;;) {
        Progress = 0;
        StatusText = QStringLiteral("Clustering, pass: ") + QString::number(Pass);
        MainThreadStep([this] { UpdateProgress(); });

        WindowsFromLastPoints();
        ResolveOverlaps();
        if (!PaintScan(order) || !GatherScan(order))
            return;

        WindowsFromMeans();
        ResolveOverlaps();
        if (!ClaimScan(order))
            return;

        HasConverged = std::all_of(order.begin(), order.end(), [](const TClusterInfo* c) { return c->Finished; });
        ++Pass;
        MainThreadStep([this] { ShowPassResult(); });
        if (HasConverged || Terminated() || (MaxPasses && Pass > MaxPasses))
            return;
    }
}

void TClusteringSegmentation::WindowsFromLastPoints()
{
    for (auto& [key, c] : Clusters) {
        const std::int64_t v = Source.At(c.LastPoint);
        c.Low = LowBound(v, Tolerance);
        const std::int64_t high = v + Tolerance;
        c.High = high >= 256 ? 256 : std::uint32_t(high);
    }
}

void TClusteringSegmentation::WindowsFromMeans()
{
    // A cluster that no pixel has ever been attributed to stops.
    for (auto& [key, c] : Clusters) {
        if (c.Count == 0) {
            c.Finished = true;
            continue;
        }
        const std::int64_t mean = std::int64_t(c.Sum / c.Count);
        c.Low = LowBound(mean, Tolerance);
        c.High = std::uint32_t(mean + Tolerance);
    }
}

bool TClusteringSegmentation::ColumnDone()
{
    ++Progress;
    MainThreadStep([this] { UpdateProgress(); });
    return !Terminated();
}

bool TClusteringSegmentation::PaintScan(const std::vector<TClusterInfo*>& order)
{
    // Every live window that holds a value paints it, so the last one in table order wins.
    std::array<unsigned, 256> painter;
    painter.fill(kNoCluster);
    for (unsigned i = 0; i < order.size(); ++i) {
        const TClusterInfo& c = *order[i];
        if (!c.Finished)
            for (std::uint32_t v = c.Low; v <= std::min<std::uint32_t>(c.High, 255); ++v)
                painter[v] = i;
    }
    return std::visit([&](auto& labels) {
        using Label = std::remove_reference_t<decltype(labels[0])>;
        const std::uint8_t* values = Source.Values.data();
        for (int x = 0; x < Source.Width; ++x) {
            const std::size_t column = std::size_t(x) * Source.Height;
            for (int y = 0; y < Source.Height; ++y) {
                const unsigned p = painter[values[column + y]];
                labels[column + y] = p == kNoCluster ? labels[column + y] : Label(p);
            }
            if (!ColumnDone())
                return false;
        }
        return true;
    }, Output.Labels);
}

bool TClusteringSegmentation::GatherScan(const std::vector<TClusterInfo*>& order)
{
    // A pixel counts for the live cluster whose colour it carries; the background for none.
    // The scan counts pixels per label and value; the sums follow from the counts.
    const std::size_t n = order.size();
    return std::visit([&](const auto& labels) {
        using Label = std::remove_cvref_t<decltype(labels[0])>;
        constexpr std::size_t kLabels = std::size_t(1) << (8 * sizeof(Label));
        std::vector<std::uint32_t> counts(std::min(kLabels, n + 1) * 256);
        const std::size_t background = n; // every label beyond the clusters
        const std::uint8_t* values = Source.Values.data();
        bool complete = true;
        for (int x = 0; x < Source.Width && complete; ++x) {
            const std::size_t column = std::size_t(x) * Source.Height;
            for (int y = 0; y < Source.Height; ++y) {
                const std::size_t label = std::min<std::size_t>(labels[column + y], background);
                ++counts[label * 256 + values[column + y]];
            }
            complete = ColumnDone();
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (order[i]->Finished)
                continue;
            for (unsigned v = 0; v < 256; ++v) {
                order[i]->Sum += std::uint64_t(v) * counts[i * 256 + v];
                order[i]->Count += counts[i * 256 + v];
            }
        }
        return complete;
    }, Output.Labels);
}

bool TClusteringSegmentation::ClaimScan(const std::vector<TClusterInfo*>& order)
{
    // For every value, the live clusters whose window holds it, in table order: those of
    // value v are holders[first[v]] to holders[first[v + 1] - 1].
    std::vector<TClusterInfo*> holders;
    std::array<std::size_t, 257> first{};
    for (unsigned v = 0; v < 256; ++v) {
        first[v] = holders.size();
        for (TClusterInfo* c : order)
            if (!c->Finished && InWindow(*c, v))
                holders.push_back(c);
    }
    first[256] = holders.size();
    const std::uint8_t* values = Source.Values.data();
    for (int x = 0; x < Source.Width; ++x) {
        const std::size_t column = std::size_t(x) * Source.Height;
        for (int y = 0; y < Source.Height; ++y) {
            const std::uint8_t v = values[column + y];
            for (std::size_t k = first[v]; k < first[v + 1]; ++k) {
                TClusterInfo* c = holders[k];
                if (c->Finished)
                    continue;
                if (c->Points.Contains(column + y)) {
                    c->Finished = true;
                } else {
                    c->LastPoint = {x, y};
                    c->Points.Insert(column + y);
                }
            }
        }
        if (!ColumnDone())
            return false;
    }
    return true;
}

void TClusteringSegmentation::OrderBounds()
{
    for (auto& [key, c] : Clusters)
        if (c.High <= c.Low)
            std::swap(c.Low, c.High);
}

void TClusteringSegmentation::ResolveOverlaps()
{
    OrderBounds();
    for (auto& [keyA, a] : Clusters) {
        for (auto& [keyB, b] : Clusters) {
            if (&a == &b)
                continue;
            if (a.Low <= b.Low && b.Low <= a.High) {
                const std::uint32_t d = (a.High - b.Low) / 2;
                b.Low += d + 1;
                a.High -= d;
            }
            if (a.Low <= b.High && b.High <= a.High) {
                const std::uint32_t d = (b.High - a.Low) / 2;
                a.Low += d + 1;
                b.High -= d;
            }
        }
    }
    OrderBounds();
}

void TClusteringSegmentation::BeginRun()
{
    if (!MainWindow)
        return;
    QProgressBar* bar = MainWindow->GetProgressBar();
    bar->setVisible(true);
    bar->setRange(0, ProgressMax);
    MainWindow->GetStatusBar()->SetSimpleText(StatusText);
    MainWindow->SetBusy(true);
}

void TClusteringSegmentation::UpdateProgress()
{
    if (!MainWindow)
        return;
    MainWindow->GetProgressBar()->setValue(Progress);
    MainWindow->GetStatusBar()->SetSimpleText(StatusText);
}

void TClusteringSegmentation::ShowPassResult()
{
    try {
        DrawResult(Output, *Target);
        ResultShown = true;
        if (MainWindow)
            MainWindow->GetDisplay()->Invalidate();
    } catch (const EOutOfResources&) {
        if (MainWindow) {
            TStatusBar* status = MainWindow->GetStatusBar();
            status->SetSimpleText(status->SimpleText() + QStringLiteral("  WARNING: Out of Windows handles."));
        }
    }
}

void TClusteringSegmentation::EndRun()
{
    if (!MainWindow)
        return;
    MainWindow->GetProgressBar()->setVisible(false);
    QString done = QStringLiteral("Done.");
    if (Clusters.size() < NumClusters)
        done += Format(" Seeded %s of %s clusters; the image has no more values that far apart.",
                       {QString::number(Clusters.size()), QString::number(NumClusters)});
    MainWindow->GetStatusBar()->SetSimpleText(done);
    MainWindow->SetBusy(false);
    MainWindow->NotifyImageChanged();
}
