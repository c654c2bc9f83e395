#include "Planes.h"

#include "Parallel.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;

template <class T> void Fill(T* data, std::size_t count, T value)
{
    constexpr std::size_t kPart = kCopyBlockBytes / sizeof(T);
    ParallelFor((count + kPart - 1) / kPart, [&](std::size_t part) {
        T* first = data + part * kPart;
        std::fill(first, first + std::min(kPart, count - part * kPart), value);
    });
}
} // namespace

namespace {
std::size_t HugePagesFor(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Large blocks freed lately, by their size in whole huge pages; the newest last.
class TKeptBlocks {
public:
    void* Take(std::size_t rounded)
    {
        std::lock_guard lock(Mutex);
        for (std::size_t i = Count; i-- > 0;)
            if (Kept[i].Bytes == rounded) {
                void* block = Kept[i].Block;
                std::copy(Kept + i + 1, Kept + Count, Kept + i);
                --Count;
                return block;
            }
        return nullptr;
    }
    // Keeps the block, giving back the oldest ones kept beyond four or 256 MB in all.
    void Keep(void* block, std::size_t rounded) noexcept
    {
        if (rounded > kMaxBytes) {
            std::free(block);
            return;
        }
        TBlock dropped[kMax] = {};
        std::size_t drops = 0;
        {
            std::lock_guard lock(Mutex);
            std::size_t total = rounded;
            for (std::size_t i = 0; i < Count; ++i)
                total += Kept[i].Bytes;
            while (Count == kMax || total > kMaxBytes) {
                dropped[drops++] = Kept[0];
                total -= Kept[0].Bytes;
                std::copy(Kept + 1, Kept + Count, Kept);
                --Count;
            }
            Kept[Count++] = {block, rounded};
        }
        for (std::size_t i = 0; i < drops; ++i)
            std::free(dropped[i].Block);
    }

private:
    static constexpr std::size_t kMax = 4;
    static constexpr std::size_t kMaxBytes = std::size_t(256) << 20;
    struct TBlock {
        void* Block;
        std::size_t Bytes;
    };
    std::mutex Mutex;
    TBlock Kept[kMax] = {};
    std::size_t Count = 0;
};

TKeptBlocks& KeptBlocks()
{
    // Never destroyed: blocks still kept at exit go back with the process.
    static TKeptBlocks* kept = new TKeptBlocks;
    return *kept;
}
} // namespace

void* AllocatePlaneMemory(std::size_t bytes)
{
    void* block = nullptr;
    if (bytes >= 2 * kHugePage) {
        const std::size_t rounded = HugePagesFor(bytes);
        if (void* kept = KeptBlocks().Take(rounded))
            return kept;
        block = std::aligned_alloc(kHugePage, rounded);
        if (block)
            ::madvise(block, rounded, MADV_HUGEPAGE); // a hint; without it pages are small
    } else {
        block = std::malloc(bytes ? bytes : 1);
    }
    if (!block)
        throw std::bad_alloc();
    return block;
}

void FreePlaneMemory(void* block) noexcept { std::free(block); }

void FreePlaneMemory(void* block, std::size_t bytes) noexcept
{
    if (block && bytes >= 2 * kHugePage)
        KeptBlocks().Keep(block, HugePagesFor(bytes));
    else
        std::free(block);
}

namespace {
constexpr std::size_t kPage = 4096;
std::size_t MappedBytes(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
} // namespace

void* AllocateZeroedPlaneMemory(std::size_t bytes)
{
    if (bytes < kHugePage) {
        void* block = std::calloc(bytes ? bytes : 1, 1);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    // A huge page more than needed, so that the block can start on one; the rest is given back.
    const std::size_t length = MappedBytes(bytes);
    if (length > std::size_t(-1) - kHugePage)
        throw std::bad_alloc();
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* const first = static_cast<std::uint8_t*>(mapped);
    auto* const block = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(first) + kHugePage - 1) / kHugePage * kHugePage);
    if (block > first)
        ::munmap(first, std::size_t(block - first));
    if (const std::size_t tail = std::size_t(first + length + kHugePage - (block + length)))
        ::munmap(block + length, tail);
    ::madvise(block, length, MADV_HUGEPAGE); // a hint; without it pages are small
    return block;
}

void FreeZeroedPlaneMemory(void* block, std::size_t bytes) noexcept
{
    if (bytes < kHugePage)
        std::free(block);
    else if (block)
        ::munmap(block, MappedBytes(bytes));
}

void FaultInPlaneMemory(void* data, std::size_t bytes)
{
    // A write to one byte of every small page: enough to bring a huge page in, or each small
    // page where the system gives no huge ones. (A read first would map a shared page of zeros
    // that the write then has to replace.) Parts end where huge pages do.
    if (bytes == 0)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data), end = start + bytes;
    const std::uintptr_t first = start / kHugePage * kHugePage;
    ParallelFor((end - first + kHugePage - 1) / kHugePage, [&](std::size_t part) {
        const std::uintptr_t from = std::max(start, first + part * kHugePage);
        const std::uintptr_t to = std::min(end, first + (part + 1) * kHugePage);
        for (std::uintptr_t at = from; at < to; at = (at / kPage + 1) * kPage)
            *reinterpret_cast<volatile std::uint8_t*>(at) = 0;
    });
}

void BringInForWriting(void* data, std::size_t bytes)
{
    // An atomic OR of zero into one byte of every small page: a write to the processor, which
    // no compiler may drop, that changes nothing.
    const auto start = reinterpret_cast<std::uintptr_t>(data), end = start + bytes;
    for (std::uintptr_t at = start; at < end; at = (at / kPage + 1) * kPage) {
        auto* const p = reinterpret_cast<std::uint8_t*>(at);
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("lock orb $0, %0" : "+m"(*p));
#else
        __atomic_fetch_or(p, std::uint8_t(0), __ATOMIC_RELAXED);
#endif
    }
}

void FillPlane(std::uint8_t* data, std::size_t count, std::uint8_t value) { Fill(data, count, value); }
void FillPlane(std::uint16_t* data, std::size_t count, std::uint16_t value) { Fill(data, count, value); }
