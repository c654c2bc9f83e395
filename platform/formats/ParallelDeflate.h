// A zlib stream compressed on every core (ParallelFor): the data is cut into bands of a fixed size,
// each band compressed on its own with the 32 KiB before it as its dictionary and ended on a
// byte boundary, and the pieces joined into one stream with one checksum. The output depends
// only on the data and the level, never on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The zlib stream (RFC 1950) of the bytes. Raises EOutOfMemory when memory runs out.
std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* data, std::size_t size, int level);
