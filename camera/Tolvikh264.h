// H.264 sequence and picture parameter sets for the cameras' frames, and the start codes put in front of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// MSB-first bit writer over a caller's buffer; a byte collects bits by shifting, so the buffer needs no clearing.
class BitWriter {
public:
    BitWriter(std::uint8_t* buffer, int capacity);

    // Writes the low n bits of value, most significant first; nothing when fewer than 5 bytes remain.
    void PutBits(int n, unsigned value);
    // Writes ue(v); ue(0) is a single 1 bit, written while any byte remains.
    void PutUE(unsigned v);
    // The stop bit 1, then zero bits up to the byte boundary.
    void PutTrailingBits();

    int Written() const { return static_cast<int>(cursor - start); }

private:
    std::uint8_t* start;
    std::uint8_t* cursor;
    std::uint8_t* end;
    int free = 8;

    bool GuardAllows() const { return end - cursor > 4; }
    void Advance();
};

inline constexpr int kH264MinSize = 16;
inline constexpr int kH264MaxSize = 65535;
// Room before the frame data that the request leaves for the parameter sets and the start code.
inline constexpr int kH264PrefixRoom = 30;

// Writes SPS and PPS for a width x height picture; returns the bytes written. A size outside 16..65535 raises
// ETLParameterOutOfRange before anything is written.
int BuildH264Headers(int width, int height, bool flag, std::uint8_t* buffer, int capacity);

// What goes in front of a frame: for an I-frame the parameter sets of its size, then, unless the data already
// begin with 00 00, the start code 00 00 00 01 and the slice's NAL header (0x65 for an I-frame, 0x41 otherwise).
std::vector<std::uint8_t> H264FramePrefix(bool iframe, int width, int height, bool dataBeginWithZeroPair);

// Access unit delimiter appended after the frame's last non-zero byte.
inline constexpr std::uint8_t kH264AccessUnitDelimiter[] = {0x00, 0x00, 0x01, 0x09, 0x10};
