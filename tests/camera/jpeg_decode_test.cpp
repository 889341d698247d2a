// Our rebuilt header in front of a header-less scan, as the cameras send it, must decode exactly with libjpeg.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "camera/Tolvikquality.h"
#include "jpeg_codec.h"

namespace {

// Only the firmware version of the record matters to the quality state.
TolvikCamera Firmware(std::uint32_t version) { return TolvikCamera::ForModel(4705, version); }

// Huffman tables by class-and-identifier byte, from every DHT segment before the scan.
std::map<int, Bytes> HuffmanTables(const Bytes& file) {
    // The map value is the 16 code counts followed by the symbols, without the
    // class-and-identifier byte, so tables keyed 0x00, 0x10, 0x01 and 0x11 compare by content
    // only.
    std::map<int, Bytes> tables;
    std::size_t i = 2;
    // Starts after SOI and steps over segments by their length, which includes the two length
    // bytes. The walk stops at SOS or at any byte that is not a marker.
    while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA) {
        const std::size_t length = file[i + 2] << 8 | file[i + 3];
        if (file[i + 1] == 0xC4) {
            // One DHT segment may hold several tables back to back, each 17 bytes plus the sum of
            // its counts.
            for (std::size_t t = i + 4; t + 17 <= i + 2 + length;) {
                std::size_t count = 0;
                for (int k = 1; k <= 16; ++k) count += file[t + k];
                tables[file[t]] = Bytes(file.begin() + t + 1, file.begin() + t + 17 + count);
                t += 17 + count;
            }
        }
        i += 2 + length;
    }
    return tables;
}

struct Case {
    const char* name;
    std::uint32_t firmware;
    int level;
    int cameraWidth, cameraHeight;
    IMAGE_RESOLUTION resolution;
};

TEST(JpegDecode, RebuiltHeaderDecodesTheCameraScanExactly) {
    const Case cases[] = {
        {"level 19", 61704, 19, 64, 48, imFULL},
        {"level 20 (scale 0.825)", 61704, 20, 96, 40, imFULL},
        {"level 25, size off the 16x8 grid", 41229, 25, 100, 36, imFULL},
        {"5-level firmware, level 3", 192, 3, 64, 48, imFULL},
        {"5-level firmware, level 5", 40820, 5, 80, 24, imZOOM},
        {"half resolution of 1280 x 1024, level 20", 61704, 20, 1280, 1024, imHALF},
        {"half resolution on 5-level firmware", 192, 1, 200, 120, imHALF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Half resolution halves the camera's size before the header is built, so 1280 x 1024
        // becomes 640 x 512.
        const int divisor = c.resolution == imHALF ? 2 : 1;
        const int w = c.cameraWidth / divisor, h = c.cameraHeight / divisor;

        TolvikQuality quality;
        quality.SetVersion(Firmware(c.firmware));
        quality.SetQuality(c.resolution, c.level);
        // Uses the level SetQuality stored for this resolution, so the level comes from the
        // quality state, not from the call.
        quality.HeaderForResolution(w, h, c.resolution);

        const Bytes picture = TestPicture(w, h);
        const Bytes cameraFile = Encode(picture, w, h, CameraScale(c.firmware, c.level));
        Bytes rebuilt = quality.CurrentHeader();
        // Keeps only what a camera sends from the reference file and splices it after the rebuilt
        // header.
        const Bytes scan = CutHeader(cameraFile);
        rebuilt.insert(rebuilt.end(), scan.begin(), scan.end());

        const Decoded expected = Decode(cameraFile);
        ASSERT_EQ(expected.problem, "") << "the reference encoding itself";
        const Decoded got = Decode(rebuilt);
        ASSERT_EQ(got.problem, "");
        EXPECT_EQ(got.width, w);
        EXPECT_EQ(got.height, h);
        // Identical pixels require the same quantisation, Huffman tables, sampling, restart
        // interval and size in both headers.
        EXPECT_TRUE(got.rgb == expected.rgb) << "decoded pixels differ from the camera's encoding";
    }
}

TEST(JpegDecode, HuffmanTablesAreLibjpegsTypicalTables) {
    // Rare codes may not occur in a test scan, so the four tables are compared whole.
    TolvikQuality quality;
    quality.SetVersion(Firmware(61704));
    quality.Header(64, 48, 19);
    const std::map<int, Bytes> ours = HuffmanTables(quality.CurrentHeader());
    const std::map<int, Bytes> typical = HuffmanTables(Encode(TestPicture(64, 48), 64, 48, 1.0f));
    ASSERT_EQ(ours.size(), 4u);
    EXPECT_TRUE(ours == typical);
}

TEST(JpegDecode, WrongLevelIsNoticedByTheComparison) {
    // The comparison is strong enough to see a header one level off.
    TolvikQuality quality;
    quality.SetVersion(Firmware(61704));
    quality.Header(64, 48, 21);
    const Bytes picture = TestPicture(64, 48);
    // The scan is quantised at level 20 (0.825), while the header claims level 21 (0.75). Either a
    // decoder problem or any pixel difference counts as noticed.
    const Bytes cameraFile = Encode(picture, 64, 48, CameraScale(61704, 20));
    Bytes rebuilt = quality.CurrentHeader();
    const Bytes scan = CutHeader(cameraFile);
    rebuilt.insert(rebuilt.end(), scan.begin(), scan.end());
    const Decoded got = Decode(rebuilt);
    EXPECT_TRUE(!got.problem.empty() || got.rgb != Decode(cameraFile).rgb);
}

}  // namespace
