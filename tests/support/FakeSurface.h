// A stand-in for the main window in tests of tool windows and workers: a real widget with a
// status bar, a progress bar and a view, a working image, and a record of what was asked of it.
#pragma once

#include "Graphics.h"
#include "MainSurface.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

class TFakeSurface : public QWidget, public TMainSurface {
public:
    TFakeSurface()
        : StatusBar(new TStatusBar(this)), ProgressBar(new TProgressBar(this)), Display(new TPaintBox(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Display, 1);
        layout->addWidget(ProgressBar);
        layout->addWidget(StatusBar);
        ProgressBar->setVisible(false);
        resize(400, 300);
    }

    TBitmap* GetWorkingBitmap() const override { return const_cast<TBitmap*>(&Image); }
    bool GetBusy() const override { return Busy; }
    void SetBusy(bool value) override
    {
        Busy = value;
        BusyChanges.push_back(value);
    }
    void NotifyImageChanged() override { ++ImageChangedCount; }
    TStatusBar* GetStatusBar() const override { return StatusBar; }
    TProgressBar* GetProgressBar() const override { return ProgressBar; }
    TPaintBox* GetDisplay() const override { return Display; }
    QWidget* GetWindow() override { return this; }

    TBitmap Image;
    bool Busy = false;
    std::vector<bool> BusyChanges;
    int ImageChangedCount = 0;
    TStatusBar* StatusBar;
    TProgressBar* ProgressBar;
    TPaintBox* Display;
};
