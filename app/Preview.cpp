#include "Preview.h"

#include "Graphics.h"

#include <utility>

TPreviewer::TPreviewer(TReady Ready) : Ready(std::move(Ready)), Thread([this] { Loop(); }) {}

TPreviewer::~TPreviewer()
{
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Quit = true;
        HasNext = false;
    }
    Wake.notify_all();
    Thread.join();
}

void TPreviewer::Request(const TBitmap* Source, TMake Make, TZoom Zoom, QRect Part)
{
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Next = TRequest{Source, std::move(Make), Zoom, Part};
        HasNext = true;
        ++Latest;
    }
    Wake.notify_all();
}

void TPreviewer::Stop()
{
    std::unique_lock<std::mutex> guard(Lock);
    HasNext = false;
    Next = TRequest();
    ++Latest;
    Release = true;
    Wake.notify_all();
    Idle.wait(guard, [this] { return !Working; });
}

bool TPreviewer::Superseded(std::uint64_t Number) const
{
    const std::lock_guard<std::mutex> guard(Lock);
    return Number != Latest;
}

std::shared_ptr<TBitmap> TPreviewer::FreePicture()
{
    // Only this thread adds owners of the pictures; the main thread only lets them go, so a
    // picture owned here alone stays free.
    for (const std::shared_ptr<TBitmap>& picture : Pictures)
        if (picture.use_count() == 1)
            return picture;
    Pictures.push_back(std::make_shared<TBitmap>());
    return Pictures.back();
}

void TPreviewer::LetGo(bool All)
{
    // Only this thread adds owners; an owner here alone means that nobody else holds it.
    const auto unused = [](const auto& held) { return held.use_count() == 1; };
    std::erase_if(Zoomed, unused);
    if (All)
        std::erase_if(Pictures, unused);
}

void TPreviewer::Loop()
{
    for (;;) {
        TRequest request;
        std::uint64_t number = 0;
        {
            std::unique_lock<std::mutex> guard(Lock);
            Working = false;
            Idle.notify_all();
            Wake.wait(guard, [this] { return Quit || HasNext || Release; });
            if (Quit)
                return;
            if (!HasNext) {
                Release = false;
                guard.unlock();
                LetGo(true);
                continue;
            }
            Release = false;
            request = std::move(Next);
            HasNext = false;
            number = Latest;
            Working = true;
        }
        try {
            std::shared_ptr<TBitmap> picture = FreePicture();
            request.Make(*request.Source, *picture);
            if (Superseded(number))
                continue;
            LetGo(false);
            auto zoomed = Zoomed.emplace_back(std::make_shared<TZoomedPicture>());
            zoomed->Prepare(*picture, request.Zoom, request.Part);
            if (Superseded(number))
                continue;
            QMetaObject::invokeMethod(
                this,
                [this, number, shown = std::shared_ptr<const TBitmap>(std::move(picture)), zoomed] {
                    if (!Superseded(number))
                        Ready(shown, zoomed);
                },
                Qt::QueuedConnection);
        } catch (...) {
            // A preview that cannot be made (memory running out) is not shown; the view keeps
            // what it shows, and Apply says what fails.
        }
    }
}
