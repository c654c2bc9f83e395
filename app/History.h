// The steps of Edit, Undo and Edit, Redo: the working image as it was before each change
// (a run's result, a revert), kept in memory up to a limit with the oldest going first.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// The memory an image's pixels and palette take.
std::size_t ImageBytes(const TBitmap& Image);

// One state of the document: its image, with a number that tells states apart so that the
// document knows whether it shows the state it last read or wrote.
struct TImageState {
    TBitmap Image;
    std::uint64_t Serial = 0;
    // The step between this state and the one after it (the one before it, for a state
    // Redo returns to) was a segmentation, not a revert.
    bool BeforeRun = false;
    // The memory the state holds.
    std::size_t Bytes() const { return ImageBytes(Image); }
};

class TImageHistory {
public:
    explicit TImageHistory(std::size_t LimitBytes) : LimitBytes(LimitBytes) {}

    std::size_t Limit() const { return LimitBytes; }
    // A lower limit drops the oldest steps at once.
    void SetLimit(std::size_t Bytes);
    // The memory the steps hold.
    std::size_t Bytes() const { return Held; }

    // Keeps the state before a change as the step Undo goes back to; the steps Redo would have
    // gone forward to are dropped, and the oldest steps while the limit is exceeded. A state
    // larger than the limit alone is not kept; the older steps then go too, since going back
    // to one of them would pass over the change unseen. Returns whether the state was kept.
    bool Push(TImageState Before);

    bool CanUndo() const { return !Back.empty(); }
    bool CanRedo() const { return !Forward.empty(); }
    // One step back (forward): returns the state to show and keeps Current as the step the
    // other way, of the same kind. Only when CanUndo (CanRedo).
    TImageState Undo(TImageState Current);
    TImageState Redo(TImageState Current);
    // The state Undo returns to, or null.
    const TImageState* Previous() const { return Back.empty() ? nullptr : &Back.back(); }
    void Clear();

private:
    // Takes the last state of From to show, keeping Current at the end of To.
    TImageState Step(std::deque<TImageState>& From, std::deque<TImageState>& To, TImageState Current);
    // Drops the oldest steps back, then the farthest forward, until the limit holds.
    void Trim();

    std::size_t LimitBytes;
    std::size_t Held = 0;
    std::deque<TImageState> Back;    // the most recent last
    std::deque<TImageState> Forward; // the next step of Redo last
};

// The document's side of the steps: which state the working image shows, whether it is the
// one the file holds, and the copy a run starts from until the run's result arrives.
class TDocumentSteps {
public:
    explicit TDocumentSteps(std::size_t LimitBytes) : Steps(LimitBytes) {}

    TImageHistory& History() { return Steps; }
    const TImageHistory& History() const { return Steps; }
    // The working image is not what its file holds.
    bool Modified() const { return Serial != SavedSerial; }

    // A picture read from a file goes into Image. Read again from the document's own file
    // (Revert), Image's pixels become a step, and whether they were kept is returned; another
    // picture starts without steps. Either way the image is the file's.
    bool Loading(TBitmap& Image, TBitmap&& Loaded, bool Reverting);
    // The state shown; the document's file now holds the state Shown was when its writing began.
    std::uint64_t Shown() const { return Serial; }
    void Saved(std::uint64_t Shown) { SavedSerial = Shown; }
    // A run is about to draw into the image: a copy of it waits for the run's result, unless
    // it is larger than the limit; with Take, its pixels themselves, leaving it empty.
    // Returns whether it was kept.
    bool RunStarting(TBitmap& Image, bool Take);
    // The run drew its result: the copy it started from becomes a step. Returns false when
    // it did not fit.
    bool RunChanged();

    // The picture before the last step when that step was a segmentation, or null.
    const TBitmap* BeforeLastRun() const;

    // Puts the state before (after) the last step into Image, keeping Image's own.
    void Undo(TBitmap& Image);
    void Redo(TBitmap& Image);

private:
    TImageHistory Steps;
    std::uint64_t Serial = 0;
    std::uint64_t SavedSerial = 0;
    std::uint64_t LastSerial = 0;
    // The copy a run started from, from RunStarting to RunChanged.
    enum class TPending { None, Copied, TooLarge } PendingKind = TPending::None;
    TBitmap Pending;
};
