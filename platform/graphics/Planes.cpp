#include "Planes.h"

#include "Parallel.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

void* AllocatePlaneMemory(std::size_t bytes)
{
    void* block = nullptr;
    if (bytes >= 2 * kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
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

void FillPlane(std::uint8_t* data, std::size_t count, std::uint8_t value) { Fill(data, count, value); }
void FillPlane(std::uint16_t* data, std::size_t count, std::uint16_t value) { Fill(data, count, value); }
