// What a segmentation run may do to the window that shows it: begin with a progress bar and
// a status text while the window is busy, report progress, repaint the view over the working
// image, end, and say that the image changed. The main window offers it; tests offer a
// plain recording of their own.
#pragma once

#include <QString>

#include <functional>

class TBitmap;

// Shown by a tool window asked to start a segmentation while another one runs.
inline const char* const BusyMessage = "The application is busy processing.\r\nPlease try again later.";

class TSegmentationSurface {
public:
    virtual ~TSegmentationSurface() = default;

    // The working image; the same object for the life of the window (null before the first
    // image is opened).
    virtual TBitmap* GetWorkingBitmap() const = 0;
    // True from BeginRun to EndRun (the main window's also while it writes the image to a file).
    virtual bool GetBusy() const = 0;

    // Shows the progress bar ranged 0 to ProgressMax, sets the busy state and the status text.
    virtual void BeginRun(int ProgressMax, const QString& Status) = 0;
    virtual void ShowProgress(int Position) = 0;
    virtual void ShowStatus(const QString& Status) = 0;
    virtual QString GetStatus() const = 0;
    // The working image's pixels changed: the view shows them again.
    virtual void RepaintView() = 0;
    // Hides the progress bar, sets the status text and clears the busy state.
    virtual void EndRun(const QString& Status) = 0;
    // A run has changed the working image: an open histogram tool window recomputes.
    virtual void NotifyImageChanged() = 0;
    // A run is about to draw into the working image for the first time. With Replacing, the
    // draw replaces the whole image without reading it: the surface may take the image's
    // pixels, leaving it empty, rather than copy them.
    virtual void ResultComing(bool Replacing) { (void)Replacing; }

    // Shows in the view, in place of the working image, the picture Make draws from it into
    // a bitmap of its own, off the main thread; a newer preview replaces one not yet shown.
    // Make may touch nothing but its arguments. Nothing happens while busy.
    using TPreviewMake = std::function<void(const TBitmap& Source, TBitmap& Into)>;
    virtual void ShowPreview(TPreviewMake Make) { (void)Make; }
    // The view shows the working image again; no preview still being made arrives.
    virtual void EndPreview() {}
};
