// Where things are in the bytes of a JPEG file, found without decoding: the marker segments of
// the header, and the restart intervals that cut a baseline scan's entropy-coded data into
// parts that decode on their own. The reader and writer split and join files with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A single-scan sequential Huffman-coded file with a restart interval, as far as its header
// says.
struct TJpegFrame {
    std::size_t HeightAt = 0;   // offset of the frame header's number of lines (2 bytes, big-endian)
    std::size_t ScanDataAt = 0; // first byte of entropy-coded data, past the scan header
    int Width = 0, Height = 0;
    int McuWidth = 0, McuHeight = 0; // in pixels
    int McusPerRow = 0, McuRows = 0;
    unsigned RestartInterval = 0; // MCUs
    // Some component has fewer rows than the largest: the upsampler then reads a row of the
    // MCU rows above and below each MCU row.
    bool VerticalContext = false;
};

// The frame of a baseline or extended sequential Huffman file (SOF0/SOF1) of 8-bit samples
// whose one scan holds every component and that restarts every RestartInterval MCUs; false for
// any other file (progressive, arithmetic, lossless, several scans, no restarts) and whenever a
// segment does not fit the bytes.
bool FindRestartFrame(const std::uint8_t* data, std::size_t size, TJpegFrame& frame);

// The intervals of the scan data from `from` on: for each, its first byte and the offset of
// the marker that ends it (RSTn, then EOI for the last). False unless there are exactly
// `count` intervals, the restart markers numbered 0 to 7 in turn, and an end-of-image marker
// after the last.
struct TJpegInterval {
    std::size_t Begin = 0, End = 0;
};
bool FindRestartIntervals(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t count,
                          std::vector<TJpegInterval>& intervals);

// Offset of the first entropy-coded byte, just past the first scan header, or 0 when the
// segments before it do not fit the bytes.
std::size_t ScanDataOffset(const std::uint8_t* data, std::size_t size);
