// Bounded little-endian reads from a byte range, for the readers of binary picture
// formats. Every read checks offset + size against the range (in 64 bits) and raises
// EInvalidGraphic with the reader's message when the data is too short.
#pragma once

#include "Types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class TByteReader {
public:
    // Why a read past the end refuses the input, unless the caller names its own reason.
    static constexpr const char* kCutShort = "data cut short";

    TByteReader(const std::uint8_t* data, std::size_t size, const char* failMessage)
        : TByteReader(data, size, size, failMessage)
    {
    }
    // The first `size` bytes of a source of `total` bytes, for a reader that has the
    // headers of a file in memory and places the rest elsewhere. Reads reach only the
    // bytes in memory; Total() tells how far the source goes.
    TByteReader(const std::uint8_t* data, std::size_t size, std::uint64_t total, const char* failMessage)
        : Bytes(data), Count(size), Length(std::max<std::uint64_t>(total, size)), Message(failMessage)
    {
    }

    // The bytes in memory.
    std::size_t Size() const { return Count; }
    std::uint64_t Total() const { return Length; }
    const std::uint8_t* Data() const { return Bytes; }
    const char* FailMessage() const { return Message; }

    bool Has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= Count && count <= Count - offset;
    }
    void Need(std::uint64_t offset, std::uint64_t count, const char* reason = kCutShort) const
    {
        if (!Has(offset, count))
            Fail(reason);
    }
    [[noreturn]] void Fail(const char* reason) const
    {
        throw EInvalidGraphic(QString::fromLatin1(Message), reason);
    }

    // count bytes at offset, all of which must be there.
    const std::uint8_t* Span(std::uint64_t offset, std::uint64_t count, const char* reason = kCutShort) const
    {
        Need(offset, count, reason);
        return Bytes + offset;
    }
    // A record as the file lays it out (the host is little-endian).
    template <class T> T Record(std::uint64_t offset) const
    {
        T r;
        std::memcpy(&r, Span(offset, sizeof(T)), sizeof(T));
        return r;
    }
    // The first count bytes of a record, the rest zero, for headers given in part.
    template <class T> T PartialRecord(std::uint64_t offset, std::uint64_t count) const
    {
        T r{};
        std::memcpy(&r, Span(offset, count), std::min<std::uint64_t>(count, sizeof(T)));
        return r;
    }

    std::uint8_t U8(std::uint64_t at) const { return *Span(at, 1); }
    std::uint16_t U16(std::uint64_t at) const
    {
        const std::uint8_t* p = Span(at, 2);
        return std::uint16_t(p[0] | (p[1] << 8));
    }
    std::uint32_t U32(std::uint64_t at) const
    {
        const std::uint8_t* p = Span(at, 4);
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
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
        const std::uint8_t* p = Span(at, 4);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
               std::uint32_t(p[3]);
    }

    // The part [offset, offset + count), which must lie inside this range.
    TByteReader Sub(std::uint64_t offset, std::uint64_t count, const char* reason = kCutShort) const
    {
        Need(offset, count, reason);
        return TByteReader(Bytes + offset, std::size_t(count), Message);
    }
    // Everything from offset to the end.
    TByteReader From(std::uint64_t offset, const char* reason = kCutShort) const
    {
        Need(offset, 0, reason);
        return Sub(offset, Count - offset);
    }

private:
    const std::uint8_t* Bytes;
    std::size_t Count;
    std::uint64_t Length;
    const char* Message;
};
