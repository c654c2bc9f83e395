/*
 * Keeps earlier pictures in two stacks, Back and Forward, and exchanges them with the working
 * image. RunStarting sets the picture aside in Pending, RunChanged pushes it onto Back, and Undo
 * and Redo swap the image with the end of a stack. Held has to follow each change of either stack,
 * since Trim relies on it; Pending is not counted in it.
 */
#include "History.h"

#include <utility>

std::size_t ImageBytes(const TBitmap& Image)
{
    return std::size_t(Image.Stride()) * std::size_t(Image.Height()) + Image.Palette().size() * sizeof(TColor);
}

void TImageHistory::SetLimit(std::size_t Bytes)
{
    LimitBytes = Bytes;
    Trim();
}

bool TImageHistory::Push(TImageState Before)
{
    for (const TImageState& step : Forward)
        Held -= step.Bytes();
    Forward.clear();
    // Measured before the move below, which takes the pixels out of Before.
    const std::size_t bytes = Before.Bytes();
    if (bytes > LimitBytes) {
        Clear();
        return false;
    }
    Held += bytes;
    Back.push_back(std::move(Before));
    // The new state fits by itself, so only older ones can go: with a limit of 100 and 40 and 50
    // held, pushing 30 makes 120, and dropping the 40 leaves 80.
    Trim();
    return true;
}

TImageState TImageHistory::Undo(TImageState Current) { return Step(Back, Forward, std::move(Current)); }

TImageState TImageHistory::Redo(TImageState Current) { return Step(Forward, Back, std::move(Current)); }

TImageState TImageHistory::Step(std::deque<TImageState>& From, std::deque<TImageState>& To, TImageState Current)
{
    // From must not be empty, as back() does not check.
    TImageState state = std::move(From.back());
    From.pop_back();
    // The kind belongs to the change between the two states, so it crosses over with it and
    // replaces the false the callers pass.
    Current.BeforeRun = state.BeforeRun;
    Held += Current.Bytes();
    Held -= state.Bytes();
    To.push_back(std::move(Current));
    Trim();
    return state;
}

void TImageHistory::Clear()
{
    Back.clear();
    Forward.clear();
    Held = 0;
}

void TImageHistory::Trim()
{
    while (Held > LimitBytes && !Back.empty()) {
        Held -= Back.front().Bytes();
        Back.pop_front();
    }
    while (Held > LimitBytes && !Forward.empty()) {
        Held -= Forward.front().Bytes();
        Forward.pop_front();
    }
}

bool TDocumentSteps::Loading(TBitmap& Image, TBitmap&& Loaded, bool Reverting)
{
    bool kept = true;
    if (Reverting) {
        kept = Steps.Push(TImageState{std::move(Image), Serial, false});
    } else {
        Steps.Clear();
    }
    Pending = TBitmap();
    PendingKind = TPending::None;
    Image = std::move(Loaded);
    // The file read again holds what it held when last read or written.
    Serial = Reverting ? SavedSerial : (SavedSerial = ++LastSerial);
    return kept;
}

bool TDocumentSteps::RunStarting(TBitmap& Image, bool Take)
{
    Pending = TBitmap();
    // Tested before copying, so a picture over the limit is neither copied nor taken.
    PendingKind = ImageBytes(Image) <= Steps.Limit() ? TPending::Copied : TPending::TooLarge;
    if (PendingKind == TPending::Copied)
        Pending = Take ? std::move(Image) : Image;
    return PendingKind == TPending::Copied;
}

bool TDocumentSteps::RunChanged()
{
    const TPending kind = std::exchange(PendingKind, TPending::None);
    if (kind == TPending::None)
        return true;
    // Numbers are not reused: from a picture loaded as 1 a run makes 2, Undo brings back 1 and
    // Modified is false again, and the next run makes 3.
    const std::uint64_t before = std::exchange(Serial, ++LastSerial);
    if (kind == TPending::TooLarge) {
        Steps.Clear();
        return false;
    }
    return Steps.Push(TImageState{std::exchange(Pending, TBitmap()), before, true});
}
const TBitmap* TDocumentSteps::BeforeLastRun() const
{
    const TImageState* previous = Steps.Previous();
    return previous && previous->BeforeRun ? &previous->Image : nullptr;
}

void TDocumentSteps::Undo(TBitmap& Image)
{
    TImageState previous = Steps.Undo(TImageState{std::move(Image), Serial, false});
    Image = std::move(previous.Image);
    Serial = previous.Serial;
}

void TDocumentSteps::Redo(TBitmap& Image)
{
    TImageState next = Steps.Redo(TImageState{std::move(Image), Serial, false});
    Image = std::move(next.Image);
    Serial = next.Serial;
}
