// The rebuilt JPEG header byte by byte, the quality levels and header cache, the date stamp and the checksum word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camera/Tolvikexception.h"
#include "camera/Tolvikjpegheader.h"
#include "camera/Tolvikquality.h"
#include "foundation/Gmemorystream.h"
#include "platform/Clock.h"

namespace {

// Only the firmware version of the record matters to the quality state.
TolvikCamera Firmware(std::uint32_t version) { return TolvikCamera::ForModel(4705, version); }

using Bytes = std::vector<std::uint8_t>;

// Builds a header with restart interval 16 and one scale for both the luminance and chrominance
// tables.
Bytes Build(int width, int height, float scale) {
    Bytes b;
    TolvikQuality::BuildHeader(b, width, height, 16, scale, scale);
    return b;
}

// The ASSERT ends only this helper, so a header that is too short reports the range and the test
// goes on to the next case.
void ExpectBytesAt(const Bytes& h, std::size_t offset, const Bytes& expected, const char* what) {
    ASSERT_LE(offset + expected.size(), h.size()) << what;
    EXPECT_EQ(Bytes(h.begin() + offset, h.begin() + offset + expected.size()), expected) << what << " at " << offset;
}

// Both ends of the range are inclusive.
void ExpectZeroRange(const Bytes& h, std::size_t first, std::size_t last, const char* what) {
    for (std::size_t i = first; i <= last; ++i) EXPECT_EQ(h[i], 0) << what << ": byte " << i;
}

struct ClearExifTexts : ::testing::Test {
    // The four Exif texts outlive a test, so clearing them before and after keeps one test's text
    // out of another's header bytes.
    void SetUp() override { ExifMake = ExifModel = ExifSoftware = ExifRights = ""; }
    void TearDown() override { SetUp(); }
};

using HeaderLayout = ClearExifTexts;

TEST_F(HeaderLayout, SegmentsAndTemplateStandWhereTheLayoutPutsThem) {
    const Bytes h = Build(1600, 1200, 1.0f);
    // 1105 bytes is the whole header for 1600 x 1200 with empty texts, and every offset below
    // assumes this size.
    ASSERT_EQ(h.size(), 1105u);
    struct Case {
        std::size_t offset;
        Bytes bytes;
        const char* what;
    };
    // Value offsets count from the TIFF header at byte 30: Make's 114 puts its text at 144, and
    // the capture time's 0x152 puts it at 368.
    const Case cases[] = {
        {0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}, "SOI, APP0"},
        {11, {0x01, 0x02, 0x01, 0x00, 0xB4, 0x00, 0xB4, 0x00, 0x00}, "JFIF version, density, no thumbnail"},
        {20, {0xFF, 0xE1, 0x01, 0xEA, 'E', 'x', 'i', 'f', 0, 0}, "APP1"},
        {30, {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x11, 0x00}, "TIFF header and entry count 17"},
        {40, {0x0F, 0x01, 2, 0, 64, 0, 0, 0, 114, 0, 0, 0}, "Make entry"},
        {52, {0x10, 0x01, 2, 0, 32, 0, 0, 0, 178, 0, 0, 0}, "Model entry"},
        {64, {0x31, 0x01, 2, 0, 64, 0, 0, 0, 210, 0, 0, 0}, "Software entry"},
        {76, {0x98, 0x82, 2, 0, 64, 0, 0, 0, 0x12, 0x01, 0, 0}, "rights entry"},
        {88, {0x03, 0x90, 2, 0, 20, 0, 0, 0, 0x52, 0x01, 0, 0}, "capture time entry"},
        {100, {0x04, 0x90, 2, 0, 20, 0, 0, 0, 0x66, 0x01, 0, 0}, "digitising time entry"},
        {112, {0x0E, 0x01, 2, 0, 64, 0, 0, 0, 0x82, 0x01, 0, 0}, "ImageDescription entry"},
        {512, {0xFF, 0xDB, 0x00, 0x84, 0x00}, "DQT, table 0"},
        {517, {0x08, 0x04, 0x06, 0x06, 0x06, 0x04, 0x08, 0x06}, "luminance at scale 1, zig-zag"},
        {581, {0x01, 0x08, 0x08, 0x08, 0x0C, 0x0A, 0x0C}, "table 1, chrominance at scale 1, zig-zag"},
        {646, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x10}, "DRI 16"},
        {652,
         {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x04, 0xB0, 0x06, 0x40, 0x03, 0x01, 0x21, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
          0x01},
         "SOF0 1600 x 1200, Y 2x1"},
        {671, {0xFF, 0xC4, 0x01, 0xA2, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, "DHT, luminance DC"},
        {1091, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}, "SOS to the end"},
    };
    for (const Case& c : cases) ExpectBytesAt(h, c.offset, c.bytes, c.what);
    // With every text empty, the value area and the padding up to the DQT at 512 are all zero.
    ExpectZeroRange(h, 124, 511, "value fields and padding with empty texts");
    // The last chrominance value is 52, not 48.
    EXPECT_EQ(h[645], 52);
    // SOF0 stores height before width, both big-endian: 1600 is 0x0640 and 2560 is 0x0A00.
    ExpectBytesAt(Build(2560, 1600, 1.0f), 657, {0x06, 0x40, 0x0A, 0x00}, "SOF0 2560 x 1600");
}

TEST(HeaderQuantisation, ScaledValuesRoundThroughSinglePrecision) {
    struct Case {
        int base;
        float scale;
        int expected;
    };
    // 0.5 is added to each product, which is then rounded to float before truncation. 20 x 0.825f
    // falls just below 16.5 as a double, yet still ends as 17.
    const Case cases[] = {{20, 0.825f, 17}, {60, 0.825f, 50}, {60, 3.25f, 195}, {4, 3.25f, 13},
                          {4, 0.25f, 1},    {30, 0.25f, 8},   {52, 1.0f, 52}};
    for (const Case& c : cases)
        EXPECT_EQ(TolvikJpegHeader::ScaledQuantValue(c.base, c.scale), c.expected) << c.base << " x " << c.scale;

    // In the header: luminance base 20 stands at zig-zag position 15, base 60 (row 6, column 5) at 56.
    const Bytes h = Build(640, 480, 0.825f);
    EXPECT_EQ(h[517 + 15], 17);
    EXPECT_EQ(h[517 + 56], 50);
}

using HeaderExifTexts = ClearExifTexts;

TEST_F(HeaderExifTexts, TextsStayInsideTheirFields) {
    struct Case {
        GString* text;
        std::size_t offset, width;
    };
    // The offsets and widths follow the IFD entries: Model's value offset 178 plus the TIFF start
    // at 30 gives 208, with room for 32 bytes.
    const Case cases[] = {
        {&ExifMake, 144, 64}, {&ExifModel, 208, 32}, {&ExifSoftware, 240, 64}, {&ExifRights, 304, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        *c.text = GString(c.width + 9, 'x');  // longer than the field
        Bytes h = Build(64, 48, 1.0f);
        for (std::size_t i = 0; i < c.width; ++i) ASSERT_EQ(h[c.offset + i], 'x') << i;
        *c.text = "";
        const Bytes clean = Build(64, 48, 1.0f);
        // Zeroing the field must reproduce the empty-text header, which shows that the overlong
        // text wrote nothing past its width.
        std::memset(h.data() + c.offset, 0, c.width);
        EXPECT_EQ(h, clean) << "a long text changed bytes outside its field";

        *c.text = GString("Kel\0mora", 8);  // only up to the terminating zero
        // The embedded zero ends the copy, so the letters after it are never written and the rest
        // of the field stays zero.
        ExpectBytesAt(Build(64, 48, 1.0f), c.offset, {'K', 'e', 'l', 0, 0}, "short text");
        *c.text = "";
    }
}

// Reports whatever local time the test sets, sane or not.
class SetClock : public Clock {
public:
    // The local time stays fixed until a test assigns now, the monotonic clock always reads 0, and
    // Sleep returns at once.
    LocalTime now{2009, 5, 22, 7, 5, 9, 0};
    uint64_t MonotonicMs() override { return 0; }
    LocalTime Now() override { return now; }
    void Sleep(unsigned) override {}
};

struct QualityHeaders : ::testing::Test {
    SetClock clock;
    // Installs the fixed clock for the fixture's lifetime, so the header time stamps come from
    // clock.now.
    ScopedClock scoped{clock};
};

TEST(QualityLevels, RangeFollowsTheFirmware) {
    TolvikQuality q;
    // Before SetVersion, each of the three resolutions reads level 1, and the unknown code 4 reads
    // 0.
    EXPECT_EQ(q.GetQuality(imFULL), 1);
    EXPECT_EQ(q.GetQuality(imHALF), 1);
    EXPECT_EQ(q.GetQuality(imZOOM), 1);
    EXPECT_EQ(q.GetQuality(static_cast<IMAGE_RESOLUTION>(4)), 0);
    EXPECT_THROW(q.SetQuality(imFULL, 1), ETLParameterOutOfRange) << "no scale map before SetVersion";

    struct Case {
        std::uint32_t firmware;
        int level;
        bool accepted;
    };
    // Firmware below 41229 takes levels 1 to 5, and from 41229 on it takes 1 to 25. Zero, negative
    // and higher levels are refused.
    const Case cases[] = {{192, 5, true},    {192, 6, false},   {192, 0, false},    {41228, 5, true},
                          {41228, 6, false}, {41229, 25, true}, {41229, 26, false}, {61704, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware << " level " << c.level);
        q.SetVersion(Firmware(c.firmware));
        // A known level is set first so that a refused value can be seen to leave the stored one
        // in place.
        q.SetQuality(imHALF, 2);
        if (c.accepted) {
            q.SetQuality(imHALF, c.level);
            EXPECT_EQ(q.GetQuality(imHALF), c.level);
            continue;
        }
        try {
            q.SetQuality(imHALF, c.level);
            ADD_FAILURE() << "accepted";
        } catch (const ETLParameterOutOfRange& e) {
            EXPECT_STREQ(e.what(), "Value of quality is not valid");
        }
        EXPECT_EQ(q.GetQuality(imHALF), 2);
    }
    // A level stored under the 25-level map stays stored after a change to the 5-level map.
    q.SetVersion(Firmware(41229));
    q.SetQuality(imZOOM, 25);
    q.SetVersion(Firmware(192));
    // SetVersion does not check stored levels against the new map, so 25 stays even though the
    // 5-level map lacks it.
    EXPECT_EQ(q.GetQuality(imZOOM), 25);
}

TEST(QualityScales, TwoFirmwareVersionsWithThirtyScales) {
    const TolvikQuality::Conformity& table = TolvikQuality::Conformity::Table();
    const TolvikQuality::ScaleMap old{{1, 1.5f}, {2, 1.25f}, {3, 1.0f}, {4, 0.75f}, {5, 0.5f}};
    TolvikQuality::ScaleMap fine;
    const float fineScales[] = {3.25f,  3.125f, 3.0f,   2.875f, 2.75f,  2.625f, 2.5f,   2.375f, 2.25f,
                                2.125f, 2.0f,   1.875f, 1.75f,  1.625f, 1.5f,   1.375f, 1.25f,  1.125f,
                                1.0f,   0.825f, 0.75f,  0.625f, 0.5f,   0.375f, 0.25f};
    for (int level = 1; level <= 25; ++level) fine[level] = fineScales[level - 1];
    ASSERT_EQ(table.size(), 2u);
    // Two maps keyed by minimum firmware, greatest key first; their 5 and 25 levels make the
    // thirty scales.
    EXPECT_EQ(table.begin()->first, 41229u) << "greatest version first";
    EXPECT_TRUE(table.at(41229) == fine);
    EXPECT_TRUE(table.at(0) == old);
}

TEST_F(QualityHeaders, KeysOrderByWidthHeightLevel) {
    using K = TolvikQuality::HeaderInfo;
    EXPECT_TRUE(K(640, 480, 5) < K(640, 481, 1));
    EXPECT_TRUE(K(640, 481, 1) < K(641, 0, 0));
    EXPECT_FALSE(K(641, 0, 0) < K(640, 481, 1));
    EXPECT_FALSE(K(640, 480, 5) < K(640, 480, 5));
    // A negative width sorts before zero, so the keys compare as signed integers.
    EXPECT_TRUE(K(-1, 480, 5) < K(0, 0, 0)) << "compared as signed";
}

TEST_F(QualityHeaders, CacheBuildsOnceAndStampsEveryUse) {
    TolvikQuality q;
    q.SetVersion(Firmware(41229));
    q.Header(640, 480, 20);
    const Bytes first = q.CurrentHeader();
    // The capture time is a 20-byte ASCII stamp ending in a zero, and the digitising time repeats
    // it at 388, so bytes 368 to 407 are the stamped span.
    ExpectBytesAt(first, 368, Bytes{'2', '0', '0', '9', ':', '0', '5', ':', '2', '2',
                                    ' ', '0', '7', ':', '0', '5', ':', '0', '9', 0},
                  "capture time");
    ExpectBytesAt(first, 388, Bytes(first.begin() + 368, first.begin() + 388), "digitising time");
    // Luminance base 20 stands at zig-zag position 15: 20 x 0.825 rounds to 17, while level 19's
    // scale 1.0 leaves it at 20.
    EXPECT_EQ(first[517 + 15], 17) << "level 20 quantises with 0.825";

    q.Header(640, 480, 19);
    EXPECT_EQ(q.CachedHeaderCount(), 2u);
    EXPECT_EQ(q.CurrentHeader()[517 + 15], 20) << "level 19 quantises with 1.0";

    // A later use of the first key, through its resolution's level, rewrites only the two time fields.
    clock.now = {2026, 12, 31, 23, 59, 59, 0};
    q.SetQuality(imFULL, 20);
    q.HeaderForResolution(640, 480, imFULL);
    // The same width, height and level reuse the cached entry, so no third header is built.
    EXPECT_EQ(q.CachedHeaderCount(), 2u);
    const Bytes second = q.CurrentHeader();
    for (std::size_t i = 0; i < first.size(); ++i)
        if (i < 368 || i >= 408) {
            ASSERT_EQ(first[i], second[i]) << i;
        }
    ExpectBytesAt(second, 368, Bytes{'2', '0', '2', '6', ':', '1', '2', ':', '3', '1',
                                     ' ', '2', '3', ':', '5', '9', ':', '5', '9', 0},
                  "capture time");
    ExpectBytesAt(second, 388, Bytes(second.begin() + 368, second.begin() + 388), "digitising time");
}

TEST_F(QualityHeaders, RunawayClockStaysInsideTheTimeFields) {
    TolvikQuality q;
    q.SetVersion(Firmware(41229));
    q.Header(64, 48, 3);
    const Bytes a = q.CurrentHeader();
    // Out-of-range fields must not write past their 20-byte stamps, and the terminating zeros at
    // 387 and 407 must stay.
    clock.now = {-123456, 1000, -7, 100000, 99, 123456789, 0};
    q.Header(64, 48, 3);
    const Bytes b = q.CurrentHeader();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i < 368 || i >= 408) {
            ASSERT_EQ(a[i], b[i]) << i;
        }
    EXPECT_EQ(b[387], 0);
    EXPECT_EQ(b[407], 0);
}

TEST_F(QualityHeaders, VersionChangeRebuildsTheCurrentHeaderWithTheNewScales) {
    TolvikQuality q;
    // CurrentHeader needs an earlier Header or HeaderForResolution call.
    EXPECT_THROW(q.CurrentHeader(), ETLException) << "nothing requested yet";
    q.SetVersion(Firmware(192));
    q.Header(64, 48, 1);
    // Byte 518 is the second luminance value in zig-zag order, base 4, and 4 x 1.5 gives 6.
    EXPECT_EQ(q.CurrentHeader()[518], 6) << "version 0 level 1 is 1.5: 4 x 1.5";

    q.SetVersion(Firmware(41229));
    // A version change empties the cache, yet CurrentHeader rebuilds the current key with the new
    // scales and stamps it.
    EXPECT_EQ(q.CachedHeaderCount(), 0u);
    const Bytes& rebuilt = q.CurrentHeader();
    ASSERT_EQ(rebuilt.size(), 1105u);
    EXPECT_EQ(rebuilt[518], 13) << "level 1 is 3.25 from 41229 on";
    EXPECT_EQ(rebuilt[368], '2') << "stamped";

    // A current level the new firmware lacks cannot be rebuilt: an error, no zero-scale level.
    q.Header(64, 48, 25);
    q.SetVersion(Firmware(192));
    EXPECT_THROW(q.CurrentHeader(), ETLParameterOutOfRange);
    EXPECT_EQ(q.LevelCount(), 5u);
}

TEST_F(QualityHeaders, LevelMissingFromTheScaleMapIsRefusedWithoutAddingIt) {
    TolvikQuality q;
    q.SetVersion(Firmware(41229));
    q.Header(320, 240, 19);
    // Each refusal must leave the 25-level map, the current header and the single cache entry as
    // they were.
    for (int level : {0, 26, 200, -3}) {
        SCOPED_TRACE(level);
        EXPECT_THROW(q.Header(320, 240, level), ETLParameterOutOfRange);
        EXPECT_EQ(q.LevelCount(), 25u);
        EXPECT_THROW(q.SetQuality(imFULL, 26), ETLParameterOutOfRange);
        EXPECT_EQ(q.CurrentHeader()[517 + 15], 20) << "the current header stays the level-19 one";
    }
    // Code 4 has no stored level, so it reads as 0, and 0 is not in the map.
    EXPECT_THROW(q.HeaderForResolution(320, 240, static_cast<IMAGE_RESOLUTION>(4)), ETLParameterOutOfRange)
        << "a code with no stored level reads as level 0";
    EXPECT_EQ(q.CachedHeaderCount(), 1u);
}

TEST_F(QualityHeaders, WriteHeaderPutsTheCurrentHeaderAtTheStreamPosition) {
    TolvikQuality q;
    q.SetVersion(Firmware(61704));
    q.Header(1280, 1024, 20);
    GMemoryStream stream;
    stream.SetSize(2000);
    std::memset(stream.Data(), 0x5A, 2000);
    // The stream is 2000 bytes filled with 0x5A, starting at position 0. The write must advance
    // the position by 1105 and leave the size and the bytes after the header alone.
    stream.Seek(0);
    q.WriteHeader(stream);
    EXPECT_EQ(stream.Position(), 1105u);
    EXPECT_EQ(stream.Size(), 2000u);
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.Data());
    EXPECT_TRUE(Bytes(data, data + 1105) == q.CurrentHeader());
    EXPECT_EQ(data[1105], 0x5A) << "written past the header";
}

std::uint32_t Word(const Bytes& b, std::size_t i) {
    // Returns little-endian word i. The top byte is widened to 32 bits before the shift by 24, so
    // the shift cannot overflow a signed int.
    return b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | std::uint32_t(b[4 * i + 3]) << 24;
}

TEST(JpegChecksum, SumsTheListedWordsAndStoresThemAsWord104) {
    // Three 1450-byte blocks at 1103 put the trailer at 5453; 5453 / 4 = 1363.
    Bytes image(5453);
    std::uint32_t seed = 12345;
    for (auto& b : image) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    // Word 104 is preset to a marker so the check sees StoreChecksum overwrite it.
    image[416] = image[417] = image[418] = image[419] = 0xEE;

    std::uint32_t expected = 0;
    for (std::size_t i = 0; i <= 103; ++i) expected += Word(image, i);
    for (std::size_t i = 128; i <= 255; ++i) expected += Word(image, i);
    // Beyond word 255, only every 256th word below the trailer word 1363 counts, which is 256
    // through 1280.
    for (std::size_t i : {256, 512, 768, 1024, 1280}) expected += Word(image, i);

    TolvikJpegHeader::StoreChecksum(image, 5453);
    EXPECT_EQ(Word(image, 104), expected);
    EXPECT_EQ(TolvikJpegHeader::Checksum(image, 5453), expected) << "word 104 itself is not summed";

    // A trailer offset past the data reads no word beyond it.
    Bytes shortImage(image.begin(), image.begin() + 1030);
    std::uint32_t dense = 0;
    for (std::size_t i = 0; i <= 103; ++i) dense += Word(shortImage, i);
    for (std::size_t i = 128; i <= 256; ++i) dense += Word(shortImage, i);
    // The trailer offset 100000 lies past the end, yet the sum stops at the last whole word of the
    // data.
    EXPECT_EQ(TolvikJpegHeader::Checksum(shortImage, 100000), dense);
}

}  // namespace
