// What a simulated camera sends for a picture: a headerless JPEG scan or an H.264 frame, and the trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/camsim/Profile.h"

namespace tessaru::camsim::picture {

using Bytes = std::vector<uint8_t>;
using QuantTable = std::array<uint16_t, 64>;  // natural (row by row) order

constexpr int kRestartInterval = 16;  // in MCUs

// Quality levels a firmware knows: 5 below 41229, 25 from there on.
int LevelCount(uint16_t firmwareVersion);
// The scale of a level; a level outside the firmware's range is taken as the nearest one it has.
float LevelScale(int level, uint16_t firmwareVersion);
// Table 0 (luminance) or 1 (chrominance) scaled for a level, as the camera quantises its scan.
QuantTable Quantisation(int table, int level, uint16_t firmwareVersion);

// The test picture: a smooth pattern with some edges, the same for every camera.
std::array<uint8_t, 3> PatternPixel(int x, int y, int width, int height);

// The scan as the camera sends it: the last two bytes of the scan header, the entropy-coded data, EOI.
// Baseline, Y sampled 2x1, restart interval 16, the standard Huffman tables, the level's quantisation.
Bytes EncodeScan(int width, int height, int level, uint16_t firmwareVersion);

// An H.264 frame body: not a decodable slice, but shaped like one (optional start code, no zero pairs inside).
Bytes H264Frame(bool iframe, bool startCode, uint32_t counter);

struct TrailerFields {
    uint16_t model = 0;  // the model the client ends up with
    bool reset = false;
    Mac mac{};
    bool fullResolution = true;
    uint8_t level = 0;
    uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // full-resolution rectangle
    uint8_t sensor = 0;                       // four-sensor models
    bool iframe = false;                      // H.264
};

// 89 bytes for 9685 and 9465, 93 for the others: the smallest H.264 trailer a client accepts.
size_t TrailerLength(uint16_t model);
Bytes BuildTrailer(const TrailerFields& fields);

}  // namespace tessaru::camsim::picture
