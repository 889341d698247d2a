/*
 * Produces the bytes a simulated camera sends for a picture: a JPEG scan encoded with libjpeg from
 * a fixed test pattern at a camera quality level, a synthetic H.264 frame body, and the trailer
 * that follows either one. EncodeScan clamps the level and looks in a process-wide cache. On a
 * miss it calls Encode, which fills libjpeg's tables from Quantisation and LevelScale, encodes
 * PatternPixel rows and cuts the headers off with ScanOf. BuildTrailer lays TrailerFields out at
 * model-dependent offsets in a buffer sized by TrailerLength.
 */
#include "tests/camsim/Picture.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace tessaru::camsim::picture {

namespace {

// The cameras' base tables, natural order; a level scales both.
constexpr uint16_t kLumaBase[64] = {
    8,  4,  4,  8,  12, 20, 24, 30,  //
    6,  6,  6,  8,  12, 28, 30, 26,  //
    6,  6,  8,  12, 20, 28, 34, 28,  //
    6,  8,  10, 14, 24, 42, 40, 30,  //
    8,  10, 18, 28, 34, 54, 50, 38,  //
    12, 16, 26, 32, 40, 52, 56, 46,  //
    24, 32, 38, 42, 50, 60, 60, 50,  //
    36, 46, 46, 48, 56, 50, 50, 52,
};
constexpr uint16_t kChromaBase[64] = {
    8,  8,  12, 22, 48, 48, 48, 48,  //
    8,  10, 12, 32, 48, 48, 48, 48,  //
    12, 12, 28, 48, 48, 48, 48, 48,  //
    22, 32, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 52,
};

// Scales by level: older firmware knows five levels, newer 25; a higher level quantises finer.
constexpr float kOldScales[] = {1.5f, 1.25f, 1.0f, 0.75f, 0.5f};
constexpr float kNewScales[] = {3.25f,  3.125f, 3.0f,   2.875f, 2.75f,  2.625f, 2.5f,   2.375f, 2.25f,
                                2.125f, 2.0f,   1.875f, 1.75f,  1.625f, 1.5f,   1.375f, 1.25f,  1.125f,
                                1.0f,   0.825f, 0.75f,  0.625f, 0.5f,   0.375f, 0.25f};
constexpr uint16_t kFineLevelsFrom = firmware::kFineQuality;

constexpr int kLuma = 0;
constexpr int kComponents = 3;
constexpr int kLumaHorizontalSampling = 2;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr size_t kScanHeaderTail = 2;  // spectral end and approximation bytes: the client's header covers them

constexpr size_t kIFrameBytes = 6000;
constexpr size_t kPFrameBytes = 1500;
constexpr uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kIdrNal = 0x65;
constexpr uint8_t kSliceNal = 0x41;

// Trailer offsets.
constexpr size_t kResetByte = 0;
constexpr uint8_t kResetBit = 0x01;
constexpr size_t kMacOffset = 6;
constexpr size_t kSensorByte = 12;
constexpr uint8_t kTrailerFlagBit = 0x08;
constexpr size_t kFourSensorLevel = 13;
constexpr size_t kFourSensorRectangle = 14;
constexpr size_t kResolutionByte = 80;
constexpr uint8_t kFullResolutionBit = 0x04;
constexpr size_t kLevelByte = 81;
constexpr size_t kRectangle = 82;
constexpr size_t kShortTrailer = 89;
constexpr size_t kLongTrailer = 93;

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg calls this instead of its default exit on any error. The manager is the first member of
// JpegError, so the cast reaches the jump buffer set in Encode, which then cleans up and throws.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Everything after the scan header's first bytes: the camera's scan as it goes on the wire.
Bytes ScanOf(const unsigned char* jpeg, size_t size) {
    // Walks marker segments: each is FF, a marker byte and a big-endian length that counts itself
    // but not the two marker bytes. The walk stops at the first byte that is not FF, or when fewer
    // than four bytes remain, and then throws.
    size_t pos = 2;  // after SOI
    while (pos + 4 <= size && jpeg[pos] == kMarker) {
        const size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        if (jpeg[pos + 1] == kStartOfScan) {
            // Keeps the header's last two bytes. A three-component scan header has length 12, so
            // its segment spans pos to pos+13 and the result starts at pos+12.
            const size_t scan = pos + 2 + length - kScanHeaderTail;
            if (scan > size) break;
            return Bytes(jpeg + scan, jpeg + size);
        }
        pos += 2 + length;
    }
    throw std::runtime_error("camsim: no scan in the encoded picture");
}

Bytes Encode(int width, int height, int level, uint16_t firmwareVersion) {
    JpegError error;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Made before the jump point, so that a jump back skips no destructor.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * kComponents);
    // After a libjpeg error, control comes back here with a nonzero value. The output buffer that
    // jpeg_mem_dest allocated is freed by hand, and the error becomes an exception.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        throw std::runtime_error("camsim: the picture could not be encoded");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = kComponents;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults resets the tables, the sampling factors and the restart interval, so every
    // setting below must come after it.
    jpeg_set_defaults(&info);
    // Tables 0 and 1 go into libjpeg's slots 0 and 1, which its defaults assign to luminance and
    // chrominance. force_baseline TRUE limits entries to 1..255. The largest product is luma 60 at
    // scale 3.25, which rounds to 195, so it stays inside that range.
    for (int table = 0; table < 2; ++table) {
        const QuantTable q = Quantisation(table, level, firmwareVersion);
        unsigned int values[64];
        std::copy(q.begin(), q.end(), values);
        jpeg_add_quant_table(&info, table, values, 100, TRUE);  // scale 100: the values as they stand
    }
    // With luma sampled 2x1 and both chroma components 1x1, each MCU covers 16 by 8 pixels, and a
    // restart marker follows every 16 of them.
    info.comp_info[0].h_samp_factor = kLumaHorizontalSampling;
    info.comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < kComponents; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.restart_interval = kRestartInterval;
    info.optimize_coding = FALSE;  // the standard Huffman tables, which the client's header carries
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    // Each scanline is filled from PatternPixel into the one reused row buffer and passed to
    // libjpeg one row at a time.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const auto pixel = PatternPixel(x, y, width, height);
            std::copy(pixel.begin(), pixel.end(), row.begin() + static_cast<long>(x) * kComponents);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes scan = ScanOf(out, outSize);
    std::free(out);
    return scan;
}

// Big-endian: 1920 (0x0780) is stored as 07 then 80, so a rectangle takes four words, 8 bytes.
void PutWord(Bytes& out, size_t offset, uint16_t value) {
    out[offset] = static_cast<uint8_t>(value >> 8);
    out[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

void PutRectangle(Bytes& out, size_t offset, const TrailerFields& f) {
    PutWord(out, offset, f.x0);
    PutWord(out, offset + 2, f.y0);
    PutWord(out, offset + 4, f.x1);
    PutWord(out, offset + 6, f.y1);
}

}  // namespace

int LevelCount(uint16_t firmwareVersion) {
    return firmwareVersion >= kFineLevelsFrom ? static_cast<int>(std::size(kNewScales))
                                              : static_cast<int>(std::size(kOldScales));
}

float LevelScale(int level, uint16_t firmwareVersion) {
    // Levels outside the firmware's range are clamped before indexing. From kFineQuality on, level
    // 19 picks index 18, scale 1.0. Below it, level 0 becomes 1 (scale 1.5) and level 9 becomes 5
    // (scale 0.5).
    const int index = std::clamp(level, 1, LevelCount(firmwareVersion)) - 1;
    return firmwareVersion >= kFineLevelsFrom ? kNewScales[index] : kOldScales[index];
}

QuantTable Quantisation(int table, int level, uint16_t firmwareVersion) {
    const uint16_t* base = table == kLuma ? kLumaBase : kChromaBase;
    const float scale = LevelScale(level, firmwareVersion);
    QuantTable q{};
    for (size_t i = 0; i < q.size(); ++i) {
        // Rounded through single precision, as the cameras compute it.
        const float scaled = static_cast<float>(static_cast<double>(base[i]) * static_cast<double>(scale) + 0.5);
        // Adding 0.5 and then truncating rounds half up: base 6 at scale 1.25 gives 7.5 + 0.5 =
        // 8.0, stored as 8; base 8 gives 10.0 + 0.5, stored as 10.
        q[i] = static_cast<uint16_t>(scaled);
    }
    return q;
}

std::array<uint8_t, 3> PatternPixel(int x, int y, int width, int height) {
    constexpr int kTile = 64;
    // 64-pixel checkerboard: the tile holding (0,0) is light (blue 200), and x 64, y 0 falls in
    // the next tile, dark (60). Red rises 0..255 across the width and green down the height. A
    // one-pixel dimension gives 0 instead of dividing by zero.
    const bool light = ((x / kTile) + (y / kTile)) % 2 == 0;
    return {static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0),
            static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 0), static_cast<uint8_t>(light ? 200 : 60)};
}

Bytes EncodeScan(int width, int height, int level, uint16_t firmwareVersion) {
    // A non-positive size yields an empty scan without touching the cache or libjpeg.
    if (width <= 0 || height <= 0) return {};
    // Pictures repeat: one encoding per size and quantisation serves every camera of the process.
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, bool>, Bytes> cache;
    const int clamped = std::clamp(level, 1, LevelCount(firmwareVersion));
    // The key holds the clamped level and only whether the fine scales apply, since LevelScale
    // depends on nothing else. On old firmware, levels 7 and 9 both clamp to 5 and share one
    // entry. Any two firmware versions on the same side of kFineQuality also share entries.
    const auto key = std::make_tuple(width, height, clamped, firmwareVersion >= kFineLevelsFrom);
    // The lock is held across Encode, so concurrent cameras asking for one key encode it once.
    // Each caller receives its own copy of the cached bytes.
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, Encode(width, height, clamped, firmwareVersion)).first;
    return it->second;
}

Bytes H264Frame(bool iframe, bool startCode, uint32_t counter) {
    Bytes frame;
    if (startCode) {
        // With a start code, the frame opens with four start-code bytes and the IDR or slice NAL
        // header byte, and these five bytes count toward the frame size.
        frame.assign(std::begin(kStartCode), std::end(kStartCode));
        frame.push_back(iframe ? kIdrNal : kSliceNal);
    }
    // The filler comes from a generator seeded only by counter, so the same arguments always
    // reproduce the same frame.
    uint32_t state = counter * 2654435761u + 1;
    const size_t size = iframe ? kIFrameBytes : kPFrameBytes;
    // Frames come out exactly 6000 bytes for an I-frame and 1500 otherwise, header included.
    while (frame.size() < size) {
        state = state * 1664525u + 1013904223u;
        frame.push_back(static_cast<uint8_t>(1 + (state >> 24) % 255));  // never zero: no start code inside
    }
    return frame;
}

size_t TrailerLength(uint16_t model) { return model == 9685 || model == 9465 ? kShortTrailer : kLongTrailer; }

Bytes BuildTrailer(const TrailerFields& f) {
    // The buffer starts all zero, so any flag or field not set below reads 0.
    Bytes out(TrailerLength(f.model), 0);
    if (f.reset) out[kResetByte] |= kResetBit;
    std::copy(f.mac.begin(), f.mac.end(), out.begin() + kMacOffset);
    // Four-sensor models keep sensor, level and rectangle near the front, and others at bytes 80
    // to 89. The 89-byte length only goes to 9685 and 9465, both four-sensor, so the rectangle at
    // 82..89 is only written into 93-byte trailers.
    if (IsFourSensor(f.model)) {
        // The sensor number is kept to its low two bits, with flag 0x08 beside it: sensor 2 gives
        // 0x0A.
        out[kSensorByte] = static_cast<uint8_t>((f.sensor & 0x3) | kTrailerFlagBit);
        out[kFourSensorLevel] = f.level;
        PutRectangle(out, kFourSensorRectangle, f);
    } else {
        out[kResolutionByte] = f.fullResolution ? kFullResolutionBit : 0;
        out[kLevelByte] = f.level;
        PutRectangle(out, kRectangle, f);
    }
    // The last byte, index 88 or 92 depending on the length, marks an H.264 I-frame.
    out.back() = f.iframe ? 1 : 0;
    return out;
}

}  // namespace tessaru::camsim::picture
