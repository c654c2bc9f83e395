// Bounded little-endian reads from a byte range, for the readers of binary picture
// formats. Every read checks offset + size against the range (in 64 bits) and raises
// EInvalidGraphic with the reader's message when the data is too short.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class TByteReader {
public:
    TByteReader(const std::uint8_t* data, std::size_t size, const char* failMessage)
        : Bytes(data), Count(size), Message(failMessage)
    {
    }

    std::size_t Size() const { return Count; }
    const std::uint8_t* Data() const { return Bytes; }
    const char* FailMessage() const { return Message; }

    bool Has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= Count && count <= Count - offset;
    }
    void Need(std::uint64_t offset, std::uint64_t count) const
    {
        if (!Has(offset, count))
            Fail();
    }
    [[noreturn]] void Fail() const { throw EInvalidGraphic(QString::fromLatin1(Message)); }

    std::uint8_t U8(std::uint64_t at) const
    {
        Need(at, 1);
        return Bytes[at];
    }
    std::uint16_t U16(std::uint64_t at) const
    {
        Need(at, 2);
        return std::uint16_t(Bytes[at] | (Bytes[at + 1] << 8));
    }
    std::uint32_t U32(std::uint64_t at) const
    {
        Need(at, 4);
        return std::uint32_t(Bytes[at]) | (std::uint32_t(Bytes[at + 1]) << 8) |
               (std::uint32_t(Bytes[at + 2]) << 16) | (std::uint32_t(Bytes[at + 3]) << 24);
    }
    std::int16_t S16(std::uint64_t at) const { return std::int16_t(U16(at)); }
    std::int32_t S32(std::uint64_t at) const { return std::int32_t(U32(at)); }
    float F32(std::uint64_t at) const
    {
        const std::uint32_t bits = U32(at);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::uint32_t U32BigEndian(std::uint64_t at) const
    {
        Need(at, 4);
        return (std::uint32_t(Bytes[at]) << 24) | (std::uint32_t(Bytes[at + 1]) << 16) |
               (std::uint32_t(Bytes[at + 2]) << 8) | std::uint32_t(Bytes[at + 3]);
    }

    // The part [offset, offset + count), which must lie inside this range.
    TByteReader Sub(std::uint64_t offset, std::uint64_t count) const
    {
        Need(offset, count);
        return TByteReader(Bytes + offset, std::size_t(count), Message);
    }
    // Everything from offset to the end.
    TByteReader From(std::uint64_t offset) const
    {
        Need(offset, 0);
        return Sub(offset, Count - offset);
    }

private:
    const std::uint8_t* Bytes;
    std::size_t Count;
    const char* Message;
};
