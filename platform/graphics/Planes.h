// Memory for the large planes a scan works on (a byte or two for every pixel of an image): in
// whole huge pages where the system offers them, and not written when made, so that a scan
// that fills a plane on every thread also spreads the first touch of its pages over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Blocks of at least 4 MB start on a huge page and ask for huge pages; smaller ones come from
// malloc. Throws std::bad_alloc. A large block freed with its size is kept for the next one of
// the same size (four blocks and 256 MB at most): planes made anew for every run then find
// their pages in memory instead of having the system clear fresh ones.
void* AllocatePlaneMemory(std::size_t bytes);
void FreePlaneMemory(void* block) noexcept;
void FreePlaneMemory(void* block, std::size_t bytes) noexcept;
// A block of zero bytes: from 2 MB on, fresh pages of the system, huge ones where the block
// spans them, which cost nothing until first written; smaller ones from calloc. Freed with
// the same size. Throws std::bad_alloc.
void* AllocateZeroedPlaneMemory(std::size_t bytes);
void FreeZeroedPlaneMemory(void* block, std::size_t bytes) noexcept;

template <class T> struct TPlaneAllocator {
    static_assert(std::is_trivially_destructible_v<T>, "plane elements are plain values");
    using value_type = T;
    TPlaneAllocator() = default;
    template <class U> TPlaneAllocator(const TPlaneAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocatePlaneMemory(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreePlaneMemory(p, n * sizeof(T)); }
    // An element made without a value is left unwritten, as a plain array's would be.
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U> bool operator==(const TPlaneAllocator<U>&) const noexcept { return true; }
};

// A plane: resize leaves the new elements unwritten; the scan that fills it writes them.
template <class T> using TPlane = std::vector<T, TPlaneAllocator<T>>;

// Makes the system give memory to every page of [data, data + bytes), memory not written yet,
// on every scan thread, each taking whole huge pages; bytes of it may become 0. A huge page is
// cleared by the thread that first writes to it, and threads that meet it meanwhile each
// clear one of their own that is then thrown away: a scan that fills fresh memory in parts
// smaller than a huge page calls this first.
void FaultInPlaneMemory(void* data, std::size_t bytes);

// Brings in every page of [data, data + bytes) on this thread, for writing, and leaves every
// byte as it was: a scan whose first touch of fresh memory would be a read calls this first.
// Such a read maps a shared page of zeros, which the write after it must then replace, on
// some systems one small page at a time.
void BringInForWriting(void* data, std::size_t bytes);

// Sets every element of a plane to value, in parts on every scan thread.
void FillPlane(std::uint8_t* data, std::size_t count, std::uint8_t value);
void FillPlane(std::uint16_t* data, std::size_t count, std::uint16_t value);
