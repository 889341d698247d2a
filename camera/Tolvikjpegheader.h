// The 1105-byte JPEG header put in front of the cameras' header-less JPEG data, and its checksum word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Gstring.h"

// Program-wide texts copied into the EXIF fields of every header built afterwards; a longer text is cut at its field.
extern GString ExifMake;
extern GString ExifModel;
extern GString ExifSoftware;
extern GString ExifRights;

namespace TolvikJpegHeader {

inline constexpr std::size_t kHeaderSize = 1105;
inline constexpr std::size_t kTemplateSize = 512;

// EXIF value fields inside the template (offsets from the header's first byte).
inline constexpr std::size_t kMakeOffset = 144, kMakeSize = 64;
inline constexpr std::size_t kModelOffset = 208, kModelSize = 32;
inline constexpr std::size_t kSoftwareOffset = 240, kSoftwareSize = 64;
inline constexpr std::size_t kRightsOffset = 304, kRightsSize = 64;
inline constexpr std::size_t kCaptureTimeOffset = 368;
inline constexpr std::size_t kDigitisedTimeOffset = 388;
inline constexpr std::size_t kTimeFieldSize = 20;
inline constexpr std::size_t kChecksumOffset = 416;

// Appends the header for one image size, restart interval and pair of quantisation scales to `bytes`.
void Build(std::vector<std::uint8_t>& bytes, int width, int height, int restartInterval, float lumaScale,
           float chromaScale);

// One quantisation entry: base times scale plus a half, rounded to single precision, truncated.
std::uint8_t ScaledQuantValue(int base, float scale);

// The 32-bit sum the cameras' readers check: little-endian words 0..103, 128..255, then every 256th word from
// 256 while below trailerStart / 4. Words past the end of `image` are not read.
std::uint32_t Checksum(std::span<const std::uint8_t> image, std::size_t trailerStart);

// Stores Checksum(image, trailerStart) little-endian at kChecksumOffset; `image` holds at least a header.
void StoreChecksum(std::span<std::uint8_t> image, std::size_t trailerStart);

}  // namespace TolvikJpegHeader
