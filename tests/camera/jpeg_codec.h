// libjpeg on the test side: a camera-style encoding of a test picture, the scan as a camera sends it, and a decoder
// that counts a warning as a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The scale a camera quantises with at a level, written out here independently of the code under test.
float CameraScale(std::uint32_t firmware, int level);
// Pixels of a test picture: gradients, a hard edge and noise, so that many Huffman codes occur.
Bytes TestPicture(int width, int height);
// A camera-style baseline encoding: Y 2x1, restart interval 16, typical Huffman tables, the level's tables.
Bytes Encode(const Bytes& rgb, int width, int height, float scale);
// What a camera sends: the entropy-coded scan after the scan header, up to and including EOI.
Bytes CutHeader(const Bytes& file);

struct Decoded {
    int width = 0, height = 0;
    Bytes rgb;
    std::string problem;  // empty when libjpeg neither failed nor warned
};
Decoded Decode(const Bytes& file);
