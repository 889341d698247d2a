// The JPEG header: fixed JFIF/EXIF template, scaled quantisation tables, restart interval, frame, Huffman and scan
// headers.
#include "camera/Tolvikjpegheader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

// Build copies only these four texts; the two time fields and the description field that holds the
// checksum word stay zero in every header Build produces.
GString ExifMake;
GString ExifModel;
GString ExifSoftware;
GString ExifRights;

namespace TolvikJpegHeader {
namespace {

using Table64 = std::array<std::uint8_t, 64>;

// Base luminance values in natural row-by-row order; AppendQuantTable reorders them through
// kZigZag, so natural index 8 (row 1, column 0, value 6) is the third entry written.
constexpr Table64 kLumaBase = {
    8,  4,  4,  8,  12, 20, 24, 30,  //
    6,  6,  6,  8,  12, 28, 30, 26,  //
    6,  6,  8,  12, 20, 28, 34, 28,  //
    6,  8,  10, 14, 24, 42, 40, 30,  //
    8,  10, 18, 28, 34, 54, 50, 38,  //
    12, 16, 26, 32, 40, 52, 56, 46,  //
    24, 32, 38, 42, 50, 60, 60, 50,  //
    36, 46, 46, 48, 56, 50, 50, 52,
};

// The chrominance counterpart, scaled by chromaScale into table 1 and kept in natural order here
// like kLumaBase.
constexpr Table64 kChromaBase = {
    8,  8,  12, 22, 48, 48, 48, 48,  //
    8,  10, 12, 32, 48, 48, 48, 48,  //
    12, 12, 28, 48, 48, 48, 48, 48,  //
    22, 32, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 48,  //
    48, 48, 48, 48, 48, 48, 48, 52,
};

// Natural (row by row) index of the k-th zig-zag position of an 8x8 block.
constexpr Table64 kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The typical Huffman tables: 16 code-length counts, then the values.
constexpr std::array<std::uint8_t, 16 + 12> kLumaDc = {
    0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0,  0,  0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
};

// Each Huffman array is written verbatim after its class-and-id byte, so its 16 counts must add up
// to the values that follow: 3 + 9 x 1 = 12 here, and 1 + 5 + 6 x 1 = 12 for kLumaDc.
constexpr std::array<std::uint8_t, 16 + 12> kChromaDc = {
    0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1,  0,  0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
};

// The counts sum to 162 (37 codes up to 15 bits plus 0x7d = 125 of length 16), matching the
// array's 16 + 162 size and the DHT length.
constexpr std::array<std::uint8_t, 16 + 162> kLumaAc = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01, 0x02,
    0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4,
    0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// The counts sum to 43 + 0x77 (119) = 162, the same size as kLumaAc.
constexpr std::array<std::uint8_t, 16 + 162> kChromaAc = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00, 0x01,
    0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81,
    0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
    0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3,
    0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Marker segments after the template: marker codes and lengths.
constexpr std::uint8_t kDqtMarker = 0xDB, kDriMarker = 0xDD, kSof0Marker = 0xC0, kDhtMarker = 0xC4, kSosMarker = 0xDA;
// Segment lengths include their own two length bytes: 2 + 2 x (1 id byte + 64 entries) = 132.
constexpr std::uint8_t kDqtLength = 132;
// Two length bytes plus the two interval bytes.
constexpr std::uint8_t kDriLength = 4;
// 2 + precision 1 + height 2 + width 2 + the 10 component bytes = 17.
constexpr std::uint8_t kSofLength = 17;
// 2 + 29 + 179 + 29 + 179 for the four tables; with marker bytes all segments total kHeaderSize:
// 512 + 134 + 6 + 19 + 420 + 14 = 1105.
constexpr std::uint16_t kDhtLength = 418;
// Two length bytes plus the 10 scan bytes.
constexpr std::uint8_t kSosLength = 12;

// One ASCII entry of the EXIF IFD: tag, type 2, count, value offset from the TIFF header.
struct IfdEntry {
    std::uint16_t tag;
    // Byte count of the ASCII value, equal to the field's width declared in the header, e.g. 32
    // for the model and kModelSize.
    std::uint32_t count;
    // Counted from the TIFF header, which starts 30 bytes into the template, so the make's 114
    // lands at kMakeOffset 144.
    std::uint32_t valueOffset;
};

// Size of the fixed head: SOI 2, APP0 18, APP1 marker, length and Exif padding 10, TIFF header 8,
// entry count 2, giving 40.
constexpr std::size_t kIfdEntriesOffset = 40;
// Tag 2, type 2, count 4 and value offset 4 bytes; the seven entries end at byte 124, before the
// first value field at 144.
constexpr std::size_t kIfdEntrySize = 12;
constexpr std::uint16_t kAsciiType = 2;

// The stated entry count (17) is larger than the seven entries present; readers of these files rely on it as is.
constexpr std::uint8_t kIfdStatedCount = 0x11;

// Each offset plus 30 gives a header offset from the header file: 338 + 30 = 368
// (kCaptureTimeOffset), 386 + 30 = 416 (kChecksumOffset).
constexpr std::array<IfdEntry, 7> kIfd = {{
    {0x010F, 64, 114},  // make
    {0x0110, 32, 178},  // model
    {0x0131, 64, 210},  // software
    {0x8298, 64, 274},  // rights notice
    {0x9003, 20, 338},  // date and time of capture
    {0x9004, 20, 358},  // date and time of digitising
    {0x010E, 64, 386},  // image description (holds the checksum word)
}};

// Little-endian because the TIFF header is marked II.
void PutLittle16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLittle32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint8_t, kTemplateSize> MakeTemplate() {
    // Value-initialised, so every byte not written below, including all EXIF value fields, starts
    // at zero.
    std::array<std::uint8_t, kTemplateSize> t{};
    // APP1's length 0x01EA (490) runs from its length bytes at offset 22 to the template's end, 22
    // + 490 = 512; APP0's 0x0010 runs from 4 to 20.
    const std::uint8_t head[] = {
        0xFF, 0xD8,                                         // SOI
        0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0,  // APP0, JFIF
        0x01, 0x02, 0x01, 0x00, 0xB4, 0x00, 0xB4, 0x00, 0x00,
        0xFF, 0xE1, 0x01, 0xEA, 'E',  'x',  'i',  'f',  0,
        0,  // APP1, EXIF
        'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, kIfdStatedCount,
        0x00,
    };
    // Ties the head to the entry offset, so a byte added to or removed from it stops compilation.
    static_assert(sizeof(head) == kIfdEntriesOffset);
    std::memcpy(t.data(), head, sizeof(head));
    for (std::size_t i = 0; i < kIfd.size(); ++i) {
        std::uint8_t* e = t.data() + kIfdEntriesOffset + i * kIfdEntrySize;
        PutLittle16(e, kIfd[i].tag);
        PutLittle16(e + 2, kAsciiType);
        PutLittle32(e + 4, kIfd[i].count);
        PutLittle32(e + 8, kIfd[i].valueOffset);
    }
    return t;
}

// Copies the text up to its first zero byte, at most the field's width; the rest of the field stays zero.
void CopyExifText(std::uint8_t* field, std::size_t width, const GString& text) {
    // strlen stops at an embedded zero byte even when size() counts further; a 70-byte make into
    // the 64-byte field copies 64 bytes and leaves no terminator.
    const std::size_t n = std::min({text.size(), width, std::strlen(text.c_str())});
    std::memcpy(field, text.data(), n);
}

void AppendBig16(std::vector<std::uint8_t>& bytes, int v) {
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void AppendMarker(std::vector<std::uint8_t>& bytes, std::uint8_t marker, int length) {
    bytes.push_back(0xFF);
    bytes.push_back(marker);
    AppendBig16(bytes, length);
}

void AppendQuantTable(std::vector<std::uint8_t>& bytes, std::uint8_t id, const Table64& base, float scale) {
    bytes.push_back(id);  // precision 8 bits in the high nibble
    // Output byte k is the base entry at natural index kZigZag[k]; k = 2 takes natural 8, so
    // entries go out in zig-zag order.
    for (std::uint8_t natural : kZigZag) bytes.push_back(ScaledQuantValue(base[natural], scale));
}

template <std::size_t N>
void AppendHuffmanTable(std::vector<std::uint8_t>& bytes, std::uint8_t classAndId,
                        const std::array<std::uint8_t, N>& t) {
    // High nibble is the class (0 DC, 1 AC), low nibble the table id.
    bytes.push_back(classAndId);
    bytes.insert(bytes.end(), t.begin(), t.end());
}

}  // namespace

std::uint8_t ScaledQuantValue(int base, float scale) {
    // With base 8 and scale 1.5, 12.5 truncates to 12; with base 48 and scale 6, 288.5 gives 288,
    // and the 8-bit cast keeps 288 modulo 256, which is 32.
    const float rounded = static_cast<float>(static_cast<double>(base) * static_cast<double>(scale) + 0.5);
    return static_cast<std::uint8_t>(static_cast<int>(rounded));
}

void Build(std::vector<std::uint8_t>& bytes, int width, int height, int restartInterval, float lumaScale,
           float chromaScale) {
    // Built on the first call and never changed, so each Build starts from zeroed EXIF fields and
    // no text of an earlier call remains.
    static const std::array<std::uint8_t, kTemplateSize> kTemplate = MakeTemplate();
    // The header goes after whatever bytes already holds; all template offsets are relative to
    // this start.
    const std::size_t first = bytes.size();
    bytes.insert(bytes.end(), kTemplate.begin(), kTemplate.end());
    // Valid only until the next append, because the insertions below may reallocate bytes; every
    // write through head therefore comes first.
    std::uint8_t* head = bytes.data() + first;
    CopyExifText(head + kMakeOffset, kMakeSize, ExifMake);
    CopyExifText(head + kModelOffset, kModelSize, ExifModel);
    CopyExifText(head + kSoftwareOffset, kSoftwareSize, ExifSoftware);
    CopyExifText(head + kRightsOffset, kRightsSize, ExifRights);

    AppendMarker(bytes, kDqtMarker, kDqtLength);
    AppendQuantTable(bytes, 0, kLumaBase, lumaScale);
    AppendQuantTable(bytes, 1, kChromaBase, chromaScale);

    AppendMarker(bytes, kDriMarker, kDriLength);
    bytes.push_back(0);
    // Written with a zero high byte, keeping only the low eight bits: 300 (0x12C) becomes 0x00
    // 0x2C.
    bytes.push_back(static_cast<std::uint8_t>(restartInterval & 0xFF));

    AppendMarker(bytes, kSof0Marker, kSofLength);
    bytes.push_back(8);  // sample precision
    // Frame order is height then width; each is cut to 16 bits by AppendBig16.
    AppendBig16(bytes, height);
    AppendBig16(bytes, width);
    // Three components: Y sampled 2x1 with table 0, Cb and Cr 1x1 with table 1.
    const std::uint8_t components[] = {3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
    bytes.insert(bytes.end(), std::begin(components), std::end(components));

    AppendMarker(bytes, kDhtMarker, kDhtLength);
    AppendHuffmanTable(bytes, 0x00, kLumaDc);
    AppendHuffmanTable(bytes, 0x10, kLumaAc);
    AppendHuffmanTable(bytes, 0x01, kChromaDc);
    AppendHuffmanTable(bytes, 0x11, kChromaAc);

    AppendMarker(bytes, kSosMarker, kSosLength);
    // Y with Huffman tables 0, Cb and Cr with tables 1; coefficients 0 to 63, no successive approximation.
    const std::uint8_t scan[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    bytes.insert(bytes.end(), std::begin(scan), std::end(scan));
}

// The unsigned sum wraps modulo 2^32. Words 104..127 (bytes 416..511) are left out, so the stored
// checksum word does not feed into itself; bytes past the last whole word are ignored.
std::uint32_t Checksum(std::span<const std::uint8_t> image, std::size_t trailerStart) {
    constexpr std::size_t kFirstSkipped = 104, kFirstAfterSkip = 128, kDenseEnd = 256, kStride = 256;
    const std::size_t words = image.size() / 4;
    auto word = [&](std::size_t i) -> std::uint32_t {
        const std::uint8_t* p = image.data() + 4 * i;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < std::min(kFirstSkipped, words); ++i) sum += word(i);
    for (std::size_t i = kFirstAfterSkip; i < std::min(kDenseEnd, words); ++i) sum += word(i);
    const std::size_t sparseEnd = std::min(trailerStart / 4, words);
    // With 5000 bytes and trailerStart 4800, words is 1250 and sparseEnd 1200, so words 256, 512,
    // 768 and 1024 are added.
    for (std::size_t i = kDenseEnd; i < sparseEnd; i += kStride) sum += word(i);
    return sum;
}

void StoreChecksum(std::span<std::uint8_t> image, std::size_t trailerStart) {
    // Guarantees bytes 416..419 exist; call only once the image data and any time fields are in
    // place, because the sum reads both.
    if (image.size() < kChecksumOffset + 4) throw std::length_error("image shorter than its JPEG header");
    PutLittle32(image.data() + kChecksumOffset, Checksum(image, trailerStart));
}

}  // namespace TolvikJpegHeader
