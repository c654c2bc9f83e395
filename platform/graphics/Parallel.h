// Scans over independent parts of an image, spread over the machine's cores by a small pool
// of threads of our own.
#pragma once

#include <cstddef>
#include <functional>

// How many threads a scan uses: all the cores this process may run on, unless set. Setting 0
// goes back to all cores. Read when a scan starts.
unsigned ScanThreads();
void SetScanThreads(unsigned count);
// All the cores this process may run on.
unsigned AvailableCores();

// Runs Work(i) for every i in [0, Count), on up to ScanThreads() threads with the caller's
// among them, and returns when every part has run. Calls from several threads at once each
// get that many, as long as the cores hold them all. On one thread the parts run on the caller
// in order. An exception from a part is rethrown here once no part runs any more; parts not
// yet started are then skipped.
void ParallelFor(std::size_t Count, const std::function<void(std::size_t)>& Work);

// Runs Work(i) for every i in [0, Count) on the pool's threads while the caller runs Done(i)
// for i = 0, 1, ... in order, each once parts 0 to i have all run; while the next Done waits
// for its part, the caller takes parts too. Two of ScanThreads() are left to the
// caller and to whoever its Done calls wait on. On one thread the
// caller runs Work(0), Done(0), Work(1), ... in turn. When Done returns false the parts not
// yet started are skipped, and the call returns false once no part runs any more. An
// exception from a part is rethrown in place of the Done calls still to come.
bool ParallelForInOrder(std::size_t Count, const std::function<void(std::size_t)>& Work,
                        const std::function<bool(std::size_t)>& Done);

// Another implementation of the two calls above, with the same promises, that they hand every
// call on more than one thread to while it is set (with the number of threads, at least two):
// the benchmarks time the scans on a library's threads this way. Null goes back to our own
// pool. Set it only while no scan runs.
struct TScanPool {
    void (*For)(std::size_t Count, const std::function<void(std::size_t)>& Work, unsigned threads);
    bool (*ForInOrder)(std::size_t Count, const std::function<void(std::size_t)>& Work,
                       const std::function<bool(std::size_t)>& Done, unsigned threads);
};
void SetScanPool(const TScanPool* pool);

// Bytes in one part of a plain copy of rows.
constexpr std::size_t kCopyBlockBytes = std::size_t(1) << 20;

// An image's columns cut into strips for a scan that reports finished columns in order: none
// wider than 1/64 of the image, and narrower on tall images so that every thread has several
// strips to take. The cut depends on the size alone, never on the number of threads.
class TColumnStrips {
public:
    TColumnStrips(int width, int height);
    std::size_t Count() const { return Width > 0 ? std::size_t((Width + Columns - 1) / Columns) : 0; }
    int First(std::size_t strip) const { return int(strip) * Columns; }
    int End(std::size_t strip) const { return First(strip) + Columns < Width ? First(strip) + Columns : Width; }

private:
    int Width;
    int Columns;
};
