// What the main window offers the tool windows and the workers: the working image, the busy
// flag, the status bar, the progress bar and the view. Tool windows and workers know the main
// window only through this, so they can be driven by a test's own surface.
#pragma once

#include "Controls.h"

class TBitmap;

// Shown by a tool window asked to start a segmentation while another one runs.
inline const char* const BusyMessage = "The application is busy processing.\r\nPlease try again later.";

class TMainSurface {
public:
    virtual ~TMainSurface() = default;

    // The working image; the same object for the life of the main window (null before the
    // first image is opened).
    virtual TBitmap* GetWorkingBitmap() const = 0;
    // True exactly between a worker's SetBusy(true) and SetBusy(false).
    virtual bool GetBusy() const = 0;
    virtual void SetBusy(bool value) = 0;
    // The working image's content changed: an open histogram tool window recomputes.
    virtual void NotifyImageChanged() = 0;

    virtual TStatusBar* GetStatusBar() const = 0;
    virtual TProgressBar* GetProgressBar() const = 0;
    virtual TPaintBox* GetDisplay() const = 0;
    // The window itself, as owner and parent of message boxes.
    virtual QWidget* GetWindow() = 0;
};
