// A stand-in for the main window in tests of tool windows and workers: a working image and a
// record of what a run showed on the surface.
#pragma once

#include "Graphics.h"
#include "SegmentationSurface.h"

#include <functional>
#include <vector>

class TFakeSurface : public TSegmentationSurface {
public:
    TBitmap* GetWorkingBitmap() const override { return const_cast<TBitmap*>(&Image); }
    bool GetBusy() const override { return Busy; }
    void BeginRun(int Max, const QString& Text) override
    {
        ProgressVisible = true;
        ProgressMax = Max;
        // A progress bar given a range that its position lies outside starts again before it.
        if (ProgressPosition > Max)
            ProgressPosition = -1;
        SetBusy(true);
        Status = Text;
    }
    // Like a progress bar, reports a position only when it changes.
    void ShowProgress(int Position) override
    {
        if (Position == ProgressPosition)
            return;
        ProgressPosition = Position;
        Positions.push_back(Position);
        if (OnProgress)
            OnProgress(Position);
    }
    void ShowStatus(const QString& Text) override { Status = Text; }
    QString GetStatus() const override { return Status; }
    void RepaintView() override { ++Repaints; }
    void EndRun(const QString& Text) override
    {
        ProgressVisible = false;
        Status = Text;
        SetBusy(false);
    }
    void NotifyImageChanged() override { ++ImageChangedCount; }

    virtual void SetBusy(bool value)
    {
        Busy = value;
        BusyChanges.push_back(value);
    }

    TBitmap Image;
    bool Busy = false;
    std::vector<bool> BusyChanges;
    int ImageChangedCount = 0;
    int Repaints = 0;
    QString Status;
    bool ProgressVisible = false;
    int ProgressMax = 100;
    int ProgressPosition = -1;
    // Every position shown, in order, and a test's own look at each.
    std::vector<int> Positions;
    std::function<void(int)> OnProgress;
};
