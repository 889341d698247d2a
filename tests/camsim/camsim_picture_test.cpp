// The simulated camera's pictures: a JPEG scan that libjpeg decodes behind a header of the same tables, the trailer,
// and H.264 frames.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/camsim/Picture.h"
#include "tests/camsim/Simulator.h"
#include "tests/camsim/TftpProbe.h"

namespace tessaru::camsim {
namespace {

using Bytes = std::vector<uint8_t>;
// The block size the tests negotiate unless they say otherwise.
constexpr unsigned kBlock = 1450;

// Reads a big-endian 16-bit value at the given offset.
uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

struct Picture {
    Bytes data;     // the camera's data, padded to whole blocks
    Bytes trailer;  // the short block that ends the transfer
};

// Splits the transfer at the largest multiple of the negotiated block size, which may differ from
// the one asked for. Whatever is left over is the trailer, and it is empty when the data fill
// whole blocks.
Picture Fetch(const std::string& host, const std::string& name, unsigned blockSize = kBlock) {
    test::TftpProbe probe(host);
    const auto result = probe.Read(name, blockSize);
    EXPECT_FALSE(result.timedOut) << name;
    EXPECT_FALSE(result.error) << name;
    const size_t whole = result.data.size() / result.blockSize * result.blockSize;
    return {Bytes(result.data.begin(), result.data.begin() + static_cast<long>(whole)),
            Bytes(result.data.begin() + static_cast<long>(whole), result.data.end())};
}

// The manager comes first, so the pointer libjpeg holds to it is also a pointer to the whole
// struct. OnError relies on this to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// Jumps back into Decode instead of letting libjpeg's default handler end the process.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

// A header up to and including the scan header, written by libjpeg for these tables, sampling and restart interval.
Bytes HeaderFromLibjpeg(int width, int height, const picture::QuantTable& luma, const picture::QuantTable& chroma) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    unsigned int values[64];
    std::copy(luma.begin(), luma.end(), values);
    // A scale of 100 keeps the values as given. TRUE limits them to the baseline range of 1 to
    // 255.
    jpeg_add_quant_table(&info, 0, values, 100, TRUE);
    std::copy(chroma.begin(), chroma.end(), values);
    jpeg_add_quant_table(&info, 1, values, 100, TRUE);
    // Luma is sampled twice horizontally against the chroma's default 1 by 1, so the header fits
    // the camera's sampling.
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    info.restart_interval = 16;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3, 0);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes header;
    // Starts after the two-byte start-of-image marker and steps from segment to segment by their
    // length fields. pos + 4 <= size keeps the length bytes inside the buffer.
    for (size_t pos = 2; pos + 4 <= size;) {
        const size_t length = static_cast<size_t>(out[pos + 2] << 8 | out[pos + 3]);
        if (out[pos + 1] == 0xDA) {
            // Keeps the scan header too: two marker bytes plus its length, which counts the length
            // field itself.
            header.assign(out, out + pos + 2 + length);
            break;
        }
        pos += 2 + length;
    }
    std::free(out);
    return header;
}

struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Any libjpeg error returns through setjmp with ok still false, so a caller can tell a failed
// decode from a bad picture.
Decoded Decode(const Bytes& jpeg) {
    Decoded d;
    jpeg_decompress_struct info{};
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnError;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return d;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    d.width = static_cast<int>(info.output_width);
    d.height = static_cast<int>(info.output_height);
    d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
    while (info.output_scanline < info.output_height) {
        // Each scanline is written straight into its own row of the RGB buffer.
        JSAMPROW rows[] = {d.rgb.data() + static_cast<size_t>(info.output_scanline) * d.width * 3};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    d.ok = true;
    return d;
}

// Peak signal-to-noise ratio of a decoded picture against the camera's pattern, in dB.
double Psnr(const Decoded& d) {
    double sum = 0;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const auto expected = picture::PatternPixel(x, y, d.width, d.height);
            for (int c = 0; c < 3; ++c) {
                const double e = d.rgb[(static_cast<size_t>(y) * d.width + x) * 3 + c] - expected[c];
                sum += e * e;
            }
        }
    }
    // The error is averaged over all three channels. The 1e-9 floor turns an exact match into
    // about 138 dB rather than infinity. The 30 dB bound used below allows a mean squared error of
    // about 65.
    const double mse = sum / (static_cast<double>(d.width) * d.height * 3);
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// The camera's data behind a header: its first two bytes fall on the header's last two.
Bytes Complete(const Bytes& header, const Bytes& data) {
    // Drops the header's last two bytes because the camera's data begin with them; data[0] and
    // data[1] are 0x3F and 0x00.
    Bytes jpeg(header.begin(), header.end() - 2);
    jpeg.insert(jpeg.end(), data.begin(), data.end());
    return jpeg;
}

TEST(CamsimQuantisation, LevelsScaleTheBaseTablesAsTheWorkedExamplesSay) {
    struct Case {
        int level;
        uint16_t firmware;
        int table;
        // Position in natural row order, not zigzag order.
        size_t index;  // natural order
        uint16_t expected;
    };
    const Case cases[] = {
        {3, 0, 0, 0, 8},       {3, 0, 0, 1, 4},        {3, 0, 1, 63, 52},     // scale 1.0: the base tables
        {19, 41229, 0, 8, 6},  {1, 41229, 0, 53, 195}, {1, 41229, 0, 1, 13},  // scale 3.25
        {25, 41229, 0, 1, 1},  {25, 41229, 0, 7, 8},                          // scale 0.25
        {20, 41229, 0, 5, 17}, {20, 41229, 0, 53, 50},                        // 0.825 through single precision
        {5, 41228, 0, 0, 4},   {5, 41229, 0, 0, 22},                          // 0.5 below 41229, 2.75 from it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picture::Quantisation(c.table, c.level, c.firmware)[c.index], c.expected)
            << "level " << c.level << " firmware " << c.firmware << " table " << c.table << " at " << c.index;
    }
    // The two level counts frame the firmware boundary at 41229 that the last two cases cross.
    EXPECT_EQ(picture::LevelCount(41228), 5);
    EXPECT_EQ(picture::LevelCount(41229), 25);
}

class CamsimPicture : public ::testing::Test {
protected:
    // Every camera starts with a 320 by 240 window at left 16 and top 8 and a fixed MAC address.
    // change may adjust the profile before the camera is added.
    Camera& Start(uint16_t model, const std::string& address, const std::function<void(Profile&)>& change = {}) {
        Profile p = Profile::For(model);
        p.address = address;
        p.imageLeft = 16;
        p.imageTop = 8;
        p.imageWidth = 320;
        p.imageHeight = 240;
        p.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        if (change) change(p);
        return sim_.Add(p);
    }
    Simulator sim_;
};

TEST_F(CamsimPicture, JpegScanDecodesBehindAHeaderOfTheLevelsTables) {
    struct Case {
        uint16_t firmware;
        int level;
        uint16_t tables;  // the firmware whose scales the client uses
        int wrongLevel;   // a header the scan must not fit
        uint16_t wrongTables;
    };
    const Case cases[] = {
        {firmware::kCurrent, 19, firmware::kCurrent, 25, firmware::kCurrent},
        {firmware::kCurrent, 25, firmware::kCurrent, 19, firmware::kCurrent},
        {firmware::kFineQuality - 1, 3, firmware::kFineQuality - 1, 1, firmware::kFineQuality - 1},
        // Reports 0: the client assumes 50412 for a 5800, so the scan follows the 25 levels, not the 5 of version 0.
        {firmware::kReportsNone, 3, 50412, 3, firmware::kReportsNone},
    };
    for (const Case& c : cases) {
        // Each case gets its own simulator, so the same address can be reused once the previous
        // case's simulator is destroyed.
        Simulator sim;
        Profile p = Profile::For(5800, c.firmware);
        p.address = "127.0.0.20";
        p.imageWidth = 320;
        p.imageHeight = 240;
        p.quality = static_cast<uint16_t>(c.level);
        sim.Add(p);
        const Picture pic = Fetch(p.address, "image?");
        ASSERT_EQ(pic.trailer.size(), 93u);
        EXPECT_EQ(pic.data[0], 0x3F) << "the data begin with the scan header's last two bytes";
        EXPECT_EQ(pic.data[1], 0x00);

        const Bytes header = HeaderFromLibjpeg(320, 240, picture::Quantisation(0, c.level, c.tables),
                                               picture::Quantisation(1, c.level, c.tables));
        // The last three bytes of the scan header are the spectral start 0, the spectral end 63
        // and zero approximation bits. The camera's data repeat the final two of them.
        ASSERT_EQ(Bytes(header.end() - 3, header.end()), (Bytes{0x00, 0x3F, 0x00}));
        const Decoded good = Decode(Complete(header, pic.data));
        ASSERT_TRUE(good.ok) << "level " << c.level;
        EXPECT_EQ(good.width, 320);
        EXPECT_EQ(good.height, 240);
        EXPECT_GT(Psnr(good), 30.0) << "level " << c.level << " firmware " << c.firmware;

        // A header of another level's tables decodes, but to a visibly wrong picture.
        const Bytes wrong = HeaderFromLibjpeg(320, 240, picture::Quantisation(0, c.wrongLevel, c.wrongTables),
                                              picture::Quantisation(1, c.wrongLevel, c.wrongTables));
        const Decoded bad = Decode(Complete(wrong, pic.data));
        ASSERT_TRUE(bad.ok);
        // Tables of another level still decode, so only a picture quality at least 6 dB worse
        // shows that the scan was quantised for its own level.
        EXPECT_LT(Psnr(bad), Psnr(good) - 6) << "the scan must carry the quantisation of its level";
    }
}

TEST_F(CamsimPicture, TrailerCarriesMacResolutionLevelAndRectangle) {
    Camera& camera = Start(5800, "127.0.0.21");
    Picture full = Fetch("127.0.0.21", "image?");
    ASSERT_EQ(full.trailer.size(), 93u);
    EXPECT_EQ(full.data.size() % kBlock, 0u) << "the data fill whole blocks";
    // Bytes 6 to 11 of the trailer carry the profile's MAC address.
    EXPECT_EQ(Bytes(full.trailer.begin() + 6, full.trailer.begin() + 12), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(full.trailer[0] & 1, 0);
    EXPECT_EQ(full.trailer[80] & 0x04, 0x04) << "full resolution";
    EXPECT_EQ(full.trailer[81], 3);
    // The rectangle's left and top are followed by right and bottom: 16 + 320 = 336 and 8 + 240 =
    // 248.
    EXPECT_EQ(Word(full.trailer, 82), 16);
    EXPECT_EQ(Word(full.trailer, 84), 8);
    EXPECT_EQ(Word(full.trailer, 86), 336);
    EXPECT_EQ(Word(full.trailer, 88), 248);

    // Register 108 selects half resolution and register 107 sets the level, as trailer byte 81
    // shows below.
    camera.SetRegister(3, 108, 1);  // half resolution
    camera.SetRegister(3, 107, 21);
    Picture half = Fetch("127.0.0.21", "image?");
    ASSERT_EQ(half.trailer.size(), 93u);
    EXPECT_EQ(half.trailer[80] & 0x04, 0) << "half resolution";
    EXPECT_EQ(half.trailer[81], 21);
    EXPECT_EQ(Word(half.trailer, 86), 336) << "the rectangle stays at full resolution";
    // Half resolution halves both sides: 320 by 240 becomes 160 by 120.
    const Bytes header = HeaderFromLibjpeg(160, 120, picture::Quantisation(0, 21, firmware::kCurrent),
                                           picture::Quantisation(1, 21, firmware::kCurrent));
    const Decoded d = Decode(Complete(header, half.data));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 160);
    EXPECT_GT(Psnr(d), 30.0);

    // A real client fetches the same bytes.
    char dir[] = "/tmp/camsim-picture-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/image";
    // %3F sends the file name "image?" literally to the camera.
    ASSERT_EQ(test::RunCommand("curl -s --max-time 10 --tftp-blksize 1450 -o " + out + " 'tftp://127.0.0.21/image%3F'"),
              0);
    // curl stores the whole transfer, so it is compared against the data with the trailer
    // appended.
    Bytes viaCurl = test::ReadFile(out);
    Bytes viaProbe = half.data;
    viaProbe.insert(viaProbe.end(), half.trailer.begin(), half.trailer.end());
    EXPECT_EQ(viaCurl, viaProbe);
    test::RunCommand(std::string("rm -rf ") + dir);
}

TEST_F(CamsimPicture, FourSensorTrailerAndLargeBlocks) {
    Start(9685, "127.0.0.22", [](Profile& p) {
        p.imageLeft = p.imageTop = 0;
        p.largeBlocks = true;
    });
    test::TftpProbe probe("127.0.0.22");
    // With large blocks, the 9685's data fill 2904-byte blocks, and its shorter trailer of 89
    // bytes is what is left over.
    const auto result = probe.Read("image?", 2904);
    ASSERT_EQ(result.blockSize, 2904u);
    const size_t trailerSize = result.data.size() % 2904;
    ASSERT_EQ(trailerSize, 89u) << "the short trailer of the 9685";
    const Bytes trailer(result.data.end() - 89, result.data.end());
    // The low two bits of trailer byte 12 carry the sensor index.
    EXPECT_EQ(trailer[12] & 0x03, 0) << "sensor 0";
    EXPECT_EQ(trailer[13], 3) << "level";
    // With left and top at 0, these words read 320 and 240.
    EXPECT_EQ(Word(trailer, 18), 320);
    EXPECT_EQ(Word(trailer, 20), 240);

    const Picture h264 = Fetch("127.0.0.22", "h264?ssn=3;iframe=1;");
    ASSERT_EQ(h264.trailer.size(), 89u);
    EXPECT_EQ(h264.trailer[12] & 0x03, 2) << "sensor 3 is index 2";
    EXPECT_EQ(h264.trailer[88], 1) << "an I-frame";
}

TEST_F(CamsimPicture, H264FramesAndTheirTrailer) {
    Start(7305, "127.0.0.23");
    const Picture first = Fetch("127.0.0.23", "h264?ssn=1;iframe=1;");
    ASSERT_EQ(first.trailer.size(), 93u);
    EXPECT_EQ(first.trailer[92], 1);
    // Annex B start code followed by the NAL header 0x65, an IDR slice. A frame that is not an
    // I-frame starts with 0x41 instead.
    EXPECT_EQ(Bytes(first.data.begin(), first.data.begin() + 5), (Bytes{0, 0, 0, 1, 0x65}));
    EXPECT_EQ(first.data.back(), 0) << "padded with zero bytes to whole blocks";
    const Picture next = Fetch("127.0.0.23", "h264?ssn=1;iframe=0;");
    EXPECT_EQ(next.trailer[92], 0);
    EXPECT_EQ(next.data[4], 0x41);

    Camera& raw = Start(6205, "127.0.0.24");
    // Configure changes a profile after the camera has been added, here to drop the start code.
    raw.Configure([](Profile& p) { p.h264StartCode = false; });
    const Picture slice = Fetch("127.0.0.24", "h264?ssn=1;iframe=1;");
    EXPECT_FALSE(slice.data[0] == 0 && slice.data[1] == 0) << "a frame without its start code";

    Start(5800, "127.0.0.25");
    test::TftpProbe probe("127.0.0.25");
    const auto refused = probe.Read("h264?ssn=1;iframe=1;");
    ASSERT_TRUE(refused.error);
    // A 5800 refuses H.264 requests with error code 1.
    EXPECT_EQ(*refused.error, 1) << "a model without H.264";
}

TEST_F(CamsimPicture, ZeroWidthTrailerStandsForTheFull2048Pixels) {
    Camera& camera = Start(5800, "127.0.0.27", [](Profile& p) { p.zeroWidthTrailer = true; });
    camera.SetRegister(3, 108, 1);
    const Picture pic = Fetch("127.0.0.27", "image?");
    ASSERT_EQ(pic.trailer.size(), 93u);
    // With the zero-width trailer, right minus left reads 0, yet the scan still has a width.
    // Decoding it shows that width is 2048 at full resolution.
    EXPECT_EQ(Word(pic.trailer, 86) - Word(pic.trailer, 82), 0);
    // At half resolution, 2048 by 240 becomes 1024 by 120.
    const Bytes header = HeaderFromLibjpeg(1024, 120, picture::Quantisation(0, 3, firmware::kCurrent),
                                           picture::Quantisation(1, 3, firmware::kCurrent));
    const Decoded d = Decode(Complete(header, pic.data));
    ASSERT_TRUE(d.ok);
    EXPECT_GT(Psnr(d), 30.0) << "half of 2048 wide, half of 240 high";
}

TEST_F(CamsimPicture, ResetFlagAfterPowerOnOnlyOnce) {
    // The reset flag appears only in the first picture after the camera starts.
    Start(6200, "127.0.0.26", [](Profile& p) { p.resetAtStart = true; });
    EXPECT_EQ(Fetch("127.0.0.26", "image?").trailer[0] & 1, 1);
    EXPECT_EQ(Fetch("127.0.0.26", "image?").trailer[0] & 1, 0);
}

}  // namespace
}  // namespace tessaru::camsim
