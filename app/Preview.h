// Pictures made aside for the view while the user tries settings: each one is drawn from the
// working image on a thread of the previewer's own (with the scan threads), a newer request
// replacing one not yet shown, and handed to the main thread ready to paint at the view's zoom.
#pragma once

#include "ViewZoom.h"
#include "ZoomedPicture.h"

#include <QObject>
#include <QRect>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TBitmap;

class TPreviewer : public QObject {
public:
    // Draws the preview of Source into Into, which may hold an older preview of any size.
    using TMake = std::function<void(const TBitmap& Source, TBitmap& Into)>;
    // Receives a preview on the main thread, with its copies and tiles for the zoom and the
    // part of the view it was asked for.
    using TReady = std::function<void(std::shared_ptr<const TBitmap> Picture, std::shared_ptr<TZoomedPicture> Zoomed)>;

    explicit TPreviewer(TReady Ready);
    ~TPreviewer() override;

    // Makes a preview of Source for a view at Zoom that shows Part of the zoomed picture.
    // Source must not change until Stop. A request not yet shown is dropped for this one.
    void Request(const TBitmap* Source, TMake Make, TZoom Zoom, QRect Part);
    // No preview arrives any more; returns once the thread no longer reads the source.
    void Stop();

private:
    struct TRequest {
        const TBitmap* Source = nullptr;
        TMake Make;
        TZoom Zoom;
        QRect Part;
    };
    void Loop();
    // A picture to draw into that nobody shows: one of those made before, or a new one.
    std::shared_ptr<TBitmap> FreePicture();
    // Frees here, not on the main thread, the copies and tiles nobody shows any more, and with
    // All the pictures too.
    void LetGo(bool All);
    bool Superseded(std::uint64_t Number) const;

    const TReady Ready;
    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Idle;
    TRequest Next;
    bool HasNext = false;
    bool Working = false;
    bool Quit = false;
    // The previews have ended: what was kept for them may go.
    bool Release = false;
    // The number of the newest request; a result of an older one is not shown.
    std::uint64_t Latest = 0;
    // The pictures drawn into, kept so that their memory is used again.
    std::vector<std::shared_ptr<TBitmap>> Pictures;
    // The copies and tiles handed out, kept so that they are freed on this thread.
    std::vector<std::shared_ptr<TZoomedPicture>> Zoomed;
    std::thread Thread;
};
