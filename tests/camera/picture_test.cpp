// Picture requests through the fake camera: request names, refusals, trailer lengths, the completion of JPEG and
// H.264 data, the transfer events, and hostile trailers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "camera/Tolvikjpegheader.h"
#include "fake_camera.h"
#include "jpeg_codec.h"
#include "stream_callbacks.h"

namespace {

// Length in bytes of one full data block; Download lays out whole blocks of this size before the
// trailer. A client starts with this block size, and MemberBlockSizeIsTheClients checks that
// members are set to it.
constexpr unsigned kBlock = 1450;
// Offset in the stream where a JPEG picture's data begins; the rebuilt header fills the bytes
// before it. A picture of n blocks is kJpegBase + n x 1450 bytes long, with the trailer left out.
// For example, 3 blocks give 1103 + 4350 = 5453.
constexpr unsigned kJpegBase = 1103;

// Models treated as four-sensor. Identified copies this into camera->multisensor, and the trailer
// cases then expect the level at byte 13 and the rectangle at byte 14 instead of at 81 and 82.
bool IsFourSensor(unsigned model) { return model == 9680 || model == 9685 || model == 9460 || model == 9465; }

// A client as identification leaves it, with its picture stream.
class PictureClient : public TolvikClient {
public:
    // The client gets number 1 and the fake's factory, so every transfer goes to the fake. The
    // image stream is attached at once, so a picture written by ImageDefault lands in stream.
    explicit PictureClient(FakeCamera& fake) : TolvikClient(1, fake.Factory()) { SetImageStream(&stream); }

    // Sets the state that identification would leave, without any transfer to the fake, so the
    // fake's log holds only what ImageDefault sends. The defaults are level 19, resolution 0 and a
    // 640 x 480 picture.
    void Identified(unsigned model, unsigned version, int level = 19, int res = 0, int w = 640, int h = 480) {
        camera->model = model;
        camera->version = version;
        camera->multisensor = IsFourSensor(model);
        quality = level;
        resolution = res;
        imageWidth = w;
        imageHeight = h;
        // Runs after model and version are assigned because it reads *camera. This is how the
        // quality state gets 25 levels on newer firmware and 5 on firmware below 41229.
        jpegQuality->SetVersion(*camera);
    }
    // Read-only views of protected client state that the cases compare against trailer contents.
    int SensorIndex() const { return sensorIndex; }
    int TrailerFlag() const { return trailerFlag; }
    int Width() const { return width; }
    int Height() const { return height; }

    // Copies the whole stream from its start, whatever its position. The H.264 cases read
    // stream.Position() separately to find where the written frame begins.
    Bytes Picture() {
        const auto* d = reinterpret_cast<const uint8_t*>(stream.Data());
        return Bytes(d, d + stream.Size());
    }

    GMemoryStream stream;
};

// A trailer as a camera lays it out; fields that a case leaves alone stay zero.
struct TrailerBytes {
    // The trailer bytes, all zero until a builder method sets some of them. Each builder returns
    // *this so calls chain.
    Bytes b;
    explicit TrailerBytes(size_t length) : b(length, 0) {}
    // Sets bit 0 of byte 0, the reset flag. From firmware 40820 on, this makes the client identify
    // the camera again.
    TrailerBytes& Reset() {
        b[0] |= 1;
        return *this;
    }
    // Places six information bytes at offsets 6 to 11, so the trailer must be at least 12 bytes
    // long. The "twelve bytes" hostile case is the shortest trailer whose information bytes are
    // read.
    TrailerBytes& Info(const Bytes& six) {
        std::copy(six.begin(), six.end(), b.begin() + 6);
        return *this;
    }
    // Writes x0, y0, x1 and y1 as big-endian 16-bit values at offsets at to at+7. For example,
    // Rect(82, 0, 0, 800, 608) puts 0x03 0x20 at 86 and 87, and 0x02 0x60 at 88 and 89. A trailer
    // cut to 89 bytes therefore loses the last byte of the rectangle.
    TrailerBytes& Rect(size_t at, int x0, int y0, int x1, int y1) {
        const int v[] = {x0, y0, x1, y1};
        for (int i = 0; i < 4; ++i) {
            b[at + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
            b[at + 2 * i + 1] = static_cast<uint8_t>(v[i]);
        }
        return *this;
    }
    // Sets one byte. The caller must keep at within the trailer's length.
    TrailerBytes& Byte(size_t at, uint8_t value) {
        b[at] = value;
        return *this;
    }
    // Single-sensor layout: full resolution flag, level and rectangle.
    TrailerBytes& Single(bool full, uint8_t level, int w, int h) {
        // The flag byte is 4 for full resolution and 0 for half. The rectangle always starts at
        // 0,0, so w and h become the width and height the client derives.
        return Byte(80, full ? 4 : 0).Byte(81, level).Rect(82, 0, 0, w, h);
    }
};

// Takes its argument by value and returns a resized copy, which makes it easy to build trailers
// cut short at a chosen length.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// Data blocks of n full blocks, each byte non-zero and telling its place, then the trailer.
std::string Download(unsigned fullBlocks, const Bytes& trailer, const Bytes& lead = {}) {
    // The count is widened to size_t before the multiply, so the product is not taken in unsigned
    // arithmetic.
    std::string s(size_t{fullBlocks} * kBlock, '\0');
    // Byte i is 1 + i % 251, which runs from 1 to 251 and is never zero. This lets the H.264 cases
    // tell real data from zero padding. Since 251 does not divide 1450, each block starts at a
    // different point of the pattern.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(1 + i % 251);
    // lead overwrites the first bytes of the data, for cases that need a given start to the frame.
    std::copy(lead.begin(), lead.end(), s.begin());
    // The trailer comes last and forms the final, short block of the download.
    return s + std::string(trailer.begin(), trailer.end());
}

// Answers every request whose name begins with "image?" or "h264?" with the same download. Any
// other name, such as a register transfer, gets std::nullopt.
void Serve(FakeCamera& fake, const std::string& picture) {
    fake.reply = [picture](const std::string& name) -> std::optional<std::string> {
        if (name.rfind("image?", 0) == 0 || name.rfind("h264?", 0) == 0) return picture;
        return std::nullopt;
    };
}

// Reads the little-endian 32-bit word i, made of bytes 4i to 4i+3. The checksum case uses it to
// add up header words.
uint32_t Word(const Bytes& b, size_t i) {
    return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
           uint32_t(b[4 * i + 3]) << 24;
}

// SOF0 height and width of a rebuilt header.
std::pair<int, int> HeaderSize(const Bytes& b) { return {b[659] << 8 | b[660], b[657] << 8 | b[658]}; }

// Runs f and returns what() of the first E it throws, or "(nothing raised)" if it returns
// normally. Exceptions of other types pass through.
template <class E, class F>
std::string Raised(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The request name encodes the kind (0 for JPEG, 1 for H.264), the sensor plus one as ssn, and
// iframe. An iframe of 1 stays 1, while 0 and -4 both give iframe=0. The frame base is 30 for
// H.264 and 1103 for JPEG.
TEST(PictureRequest, NamesOfTheRequests) {
    struct Case {
        char kind;
        int sensor;
        int iframe;
        const char* name;
    } cases[] = {
        {0, 0, 1, "image?"},
        {1, 0, 1, "h264?ssn=1;iframe=1;"},
        {1, 2, 0, "h264?ssn=3;iframe=0;"},
        {1, 3, -4, "h264?ssn=4;iframe=0;"},
    };
    for (const Case& c : cases) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(4705, 64001);
        // A copy, because ImageDefault writes the frame type back through the pointer.
        int iframe = c.iframe;
        try {
            client.ImageDefault(c.kind, c.sensor, &iframe);
        } catch (const ETLException&) {
            // no picture comes: an H.264 request then finds its last packet too short
        }
        // Exactly one request must reach the fake: the picture request alone.
        ASSERT_EQ(fake.Names(), std::vector<std::string>{c.name});
        EXPECT_EQ(client.GetRequestName(), c.name);
        EXPECT_EQ(client.GetFrameBase(), c.kind == 1 ? 30 : 1103) << c.name;
    }
}

// Each refusal must raise its exact text and leave the fake's log empty. For quality, 26 is past
// the 25 levels of firmware 64001, and 6 is past the 5 levels of firmware 41228.
TEST(PictureRequest, RefusalsComeBeforeAnythingIsSent) {
    struct Case {
        unsigned model;
        unsigned version;
        char kind;
        int quality, resolution;
        const char* text;
    } cases[] = {
        {5830, 64001, 0, 3, 0, "KX5830 do not support ImageDefault"},
        {5835, 64001, 1, 3, 0, "KX5830 do not support ImageDefault"},
        {5800, 64001, 1, 3, 0, "this camera model do not support H.264"},
        {9680, 64001, 1, 3, 0, "this camera model do not support H.264"},
        {5800, 64001, 0, 3, 2, "cpRESOLUTION is unknown"},
        {5800, 64001, 0, 26, 0, "Value of quality is not valid"},
        {5800, 41228, 0, 6, 0, "Value of quality is not valid"},
        {5800, 64001, 7, 3, 0, "kind of picture unknown"},
    };
    for (const Case& c : cases) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(c.model, c.version, c.quality, c.resolution);
        int iframe = 1;
        EXPECT_EQ(Raised<ETLException>([&] { client.ImageDefault(c.kind, 0, &iframe); }), c.text) << c.model;
        EXPECT_TRUE(fake.log.empty()) << c.text;
    }
    // A client that was never identified must also refuse. Only that something is raised is
    // checked, not its text.
    FakeCamera fake;
    PictureClient unidentified(fake);
    int iframe = 0;
    EXPECT_NE(Raised<ETLException>([&] { unidentified.ImageDefault(0, 0, &iframe); }), "(nothing raised)");
    EXPECT_TRUE(fake.log.empty());
}

// Three blocks of 1450 bytes and a 100-byte trailer: the trailer starts at 1103 + 3 x 1450 = 5453.
TEST(JpegPicture, HeaderInFrontAndChecksumOverTheKnownWords) {
    // Firmware 41229 lies between 40820 and 61315, so the trailer's information bytes are read but
    // its rectangle is not. The header is built from the request's 1600 x 1200 at level 19.
    FakeCamera fake;
    PictureClient client(fake);
    client.Identified(5800, 41229, 19, 0, 1600, 1200);  // no rectangle read below 61315
    // A 100-byte trailer whose fields are zero except the six information bytes.
    const std::string sent = Download(3, TrailerBytes(100).Info({2, 0, 0, 0, 0, 9}).b);
    Serve(fake, sent);
    int iframe = 1;
    client.ImageDefault(0, 0, &iframe);

    const Bytes p = client.Picture();
    ASSERT_EQ(p.size(), 5453u);
    // Position 0 means the whole stream is the JPEG file.
    EXPECT_EQ(client.stream.Position(), 0u);
    // A JPEG file starts with the SOI marker followed by the APP0 marker.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_EQ(Bytes(p.begin() + 1102, p.begin() + 1105), (Bytes{0x00, 0x3F, 0x00})) << "the scan header's end";
    EXPECT_EQ(HeaderSize(p), std::make_pair(1600, 1200));
    // Level 19 on 25-level firmware is the scale 1.0: the base table itself.
    EXPECT_EQ(Bytes(p.begin() + 517, p.begin() + 525), (Bytes{8, 4, 6, 6, 6, 4, 8, 6}));
    // Download byte k lands at offset 1103 + k. The first two bytes are covered by the header's
    // closing 3F 00, so the comparison starts at download byte 2.
    EXPECT_EQ(std::string(p.begin() + 1105, p.end()), sent.substr(2, 5453 - 1105));

    // The checksum is a uint32 sum, wrapping past 2^32, of words 0 to 103, words 128 to 255, and
    // words 256, 512, 768, 1024 and 1280. Word 104 holds the result, and words 105 to 127 are not
    // counted.
    uint32_t sum = 0;
    for (size_t i = 0; i < 104; ++i) sum += Word(p, i);
    for (size_t i = 128; i < 256; ++i) sum += Word(p, i);
    for (size_t i : {256, 512, 768, 1024, 1280}) sum += Word(p, i);
    EXPECT_EQ(Word(p, 104), sum);
    // At firmware 41229 the information bytes are kept exactly as the trailer carried them.
    EXPECT_EQ(Bytes(client.GetImageInfoBytes(), client.GetImageInfoBytes() + 6), (Bytes{2, 0, 0, 0, 0, 9}));
}

// The trailer's rectangle and level choose the header from firmware 61315 on; its information bytes are read from
// 40820 on, and before 40820 nothing is read.
TEST(JpegPicture, HeaderFromTrailerOrRequest) {
    // Information bytes placed in the trailer; only the 40820 case expects them to be kept.
    const Bytes mac = {2, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        unsigned model, version;
        int res;
        // Each case builds its own trailer. The size field lists width first, matching HeaderSize.
        TrailerBytes trailer;
        std::pair<int, int> size;  // width, height in the header
        uint8_t firstLumaValue;
        Bytes info = Bytes(6, 0);  // the information bytes kept
    } cases[] = {
        {"trailer rectangle, level 25", 5805, 61315, 0, TrailerBytes(93).Single(true, 25, 800, 608), {800, 608}, 2},
        {"half resolution halves it", 5805, 61315, 0, TrailerBytes(93).Single(false, 19, 801, 601), {400, 300}, 8},
        {"5800 width 0 reads 2048", 5800, 61315, 0, TrailerBytes(93).Single(true, 19, 0, 1536), {2048, 1536}, 8},
        {"5800 width 0, half", 5800, 61315, 0, TrailerBytes(93).Single(false, 19, 0, 1536), {1024, 768}, 8},
        {"5805 width 0 stays", 5805, 61315, 0, TrailerBytes(93).Single(true, 19, 0, 1536), {0, 1536}, 8},
        {"below 61315 the request's", 5805, 61314, 1, TrailerBytes(93).Single(true, 25, 800, 608), {320, 240}, 8},
        {"below 40820 the request's",
         5805,
         40819,
         0,
         TrailerBytes(93).Single(true, 25, 800, 608).Reset().Info(mac),
         {640, 480},
         8},
        {"at 40820 the information bytes, the request's header",
         5805,
         40820,
         0,
         TrailerBytes(93).Single(true, 25, 800, 608).Info(mac),
         {640, 480},
         8,
         mac},
        {"four-sensor at byte 14",
         9460,
         41229,
         0,
         TrailerBytes(93).Byte(13, 25).Rect(14, 16, 8, 656, 520),
         {640, 512},
         2},
    };
    // Every case sends two data blocks. The trailer, the firmware and the request's resolution
    // decide the header.
    for (const Case& c : cases) {
        FakeCamera fake;
        PictureClient client(fake);
        // Firmware below 41229 has 5 levels, so level 3 there matches level 19 on 25 levels; both
        // give a first luma value of 8. Level 25 from a trailer gives 2. The "half resolution"
        // case halves 801 x 601 to 400 x 300 by integer division.
        client.Identified(c.model, c.version, c.version < 41229 ? 3 : 19, c.res);  // both the scale 1.0
        Serve(fake, Download(2, c.trailer.b));
        int iframe = 0;
        client.ImageDefault(0, 0, &iframe);
        const Bytes p = client.Picture();
        ASSERT_EQ(p.size(), kJpegBase + 2 * kBlock) << c.name;
        EXPECT_EQ(HeaderSize(p), c.size) << c.name;
        EXPECT_EQ(p[517], c.firstLumaValue) << c.name;
        // A single logged transfer means no re-identification ran. The "below 40820" case carries
        // a reset bit that must not be read.
        EXPECT_EQ(fake.log.size(), 1u) << c.name << ": below 40820 a reset flag is not read";
        EXPECT_EQ(Bytes(client.GetImageInfoBytes(), client.GetImageInfoBytes() + 6), c.info) << c.name;
    }
}

// A 5800 whose trailer width reads 0 sends its whole 2048-pixel row (1024 at half resolution); the completed file
// decodes with libjpeg to exactly the pixels of the camera's own encoding.
TEST(JpegPicture, ZeroWidthOfA5800DecodesAsItsWholeRow) {
    // Full resolution uses a 2048 x 32 picture and half uses 1024 x 16, so both cases match the
    // whole row a width of 0 stands for on a 5800.
    for (bool full : {true, false}) {
        const int w = full ? 2048 : 1024, h = full ? 32 : 16;
        const Bytes cameraFile = Encode(TestPicture(w, h), w, h, CameraScale(61315, 20));
        const Bytes scan = CutHeader(cameraFile);
        std::string sent = std::string("\x3F\x00", 2) + std::string(scan.begin(), scan.end());  // as a camera sends
        // Pads to one block past the last whole block, so the trailer always follows as a separate
        // short block. A 3000-byte scan plus its 2 bytes pads to 3 x 1450 = 4350 bytes.
        sent.resize((sent.size() / kBlock + 1) * kBlock, '\0');
        // Width 0 and height 32. Half resolution halves the height to 16, which matches the
        // encoded picture.
        const Bytes trailer = TrailerBytes(93).Single(full, 20, 0, 32).b;
        sent.append(trailer.begin(), trailer.end());

        FakeCamera fake;
        PictureClient client(fake);
        // The request asks for level 19, but from firmware 61315 on the trailer's level 20 chooses
        // the tables. Only that choice lets the pixels match the camera's encoding.
        client.Identified(5800, 61315, 19);
        Serve(fake, sent);
        int iframe = 0;
        client.ImageDefault(0, 0, &iframe);
        const Decoded got = Decode(client.Picture());
        const Decoded expected = Decode(cameraFile);
        ASSERT_EQ(got.problem, "") << w;
        EXPECT_EQ(std::make_pair(got.width, got.height), std::make_pair(w, h));
        EXPECT_TRUE(got.rgb == expected.rgb) << "decoded pixels differ from the camera's encoding at " << w;
    }
}

// On a four-sensor camera, trailer byte 12 holding 0x0B must give sensor index 3 and trailer flag
// 8. The header comes from the rectangle at byte 14.
TEST(JpegPicture, FourSensorTrailerSetsSensorAndFlag) {
    FakeCamera fake;
    PictureClient client(fake);
    client.Identified(9680, 62410);
    Serve(fake, Download(2, TrailerBytes(93).Byte(12, 0x0B).Byte(13, 5).Rect(14, 0, 0, 1280, 1024).b));
    int iframe = 0;
    client.ImageDefault(0, 0, &iframe);
    EXPECT_EQ(client.SensorIndex(), 3);
    EXPECT_EQ(client.TrailerFlag(), 8);
    EXPECT_EQ(HeaderSize(client.Picture()), std::make_pair(1280, 1024));
}

// Download(0, ...) holds only the trailer, so "blocks" counts the packets that arrive: 0 means
// nothing at all, and 1 means a 93-byte trailer alone. Neither case writes anything to the stream.
TEST(JpegPicture, FewerThanTwoBlocksLeaveTheStreamEmpty) {
    for (unsigned blocks : {0u, 1u}) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(5800, 64001);
        Serve(fake, Download(0, TrailerBytes(blocks == 0 ? 0 : 93).b));
        int iframe = 0;
        client.ImageDefault(0, 0, &iframe);
        EXPECT_EQ(client.stream.Size(), 0u) << blocks;
    }
}

// Trailers that are cut short or carry a level the firmware lacks: nothing is read past what arrived, and the
// request's header (640 x 480 at level 19) stays.
TEST(HostileTrailer, ReadOnlyWhatArrived) {
    // Trailers under 12 bytes keep the information bytes at zero. A single-sensor rectangle is
    // read only from 90 bytes on. Levels 0 and 26 lie outside 1 to 25 and leave the request's
    // header in place.
    const Bytes mac = {2, 0, 0, 0, 0, 7};
    struct Case {
        const char* name;
        Bytes trailer;
        bool infoRead;
        std::pair<int, int> size;
    } cases[] = {
        {"empty last block", {}, false, {640, 480}},
        {"one byte with the reset bit", {1}, false, {640, 480}},
        {"eleven bytes", TrailerBytes(11).b, false, {640, 480}},
        {"twelve bytes", TrailerBytes(12).Info(mac).b, true, {640, 480}},
        {"rectangle cut at 89", Cut(TrailerBytes(93).Info(mac).Single(true, 19, 800, 600).b, 89), true, {640, 480}},
        {"rectangle whole at 90", Cut(TrailerBytes(93).Info(mac).Single(true, 19, 800, 600).b, 90), true, {800, 600}},
        {"level 0", TrailerBytes(93).Info(mac).Single(true, 0, 800, 600).b, true, {640, 480}},
        {"level 26", TrailerBytes(93).Info(mac).Single(true, 26, 800, 600).b, true, {640, 480}},
    };
    for (const Case& c : cases) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(5800, 61315, 19, 0, 640, 480);
        Serve(fake, Download(2, c.trailer));
        int iframe = 0;
        client.ImageDefault(0, 0, &iframe);
        const Bytes p = client.Picture();
        ASSERT_EQ(p.size(), kJpegBase + 2 * kBlock) << c.name;
        EXPECT_EQ(HeaderSize(p), c.size) << c.name;
        EXPECT_EQ(p[517], 8) << c.name << ": the request's level 19";
        EXPECT_EQ(Bytes(client.GetImageInfoBytes(), client.GetImageInfoBytes() + 6), c.infoRead ? mac : Bytes(6, 0))
            << c.name;
        EXPECT_EQ(fake.log.size(), 1u) << c.name << ": no reset read";
        // An out-of-range level must not grow the quality state past its 25 levels.
        EXPECT_EQ(client.JpegQuality().LevelCount(), 25u) << c.name << ": no level added";
    }
}

// A reset reported in the trailer identifies the camera again (which here also turns the block size to 2904 and
// empties the header cache); its register transfers must not cost the picture. From 61315 the trailer's header is
// written, below it the request's, rebuilt after the cache was emptied.
TEST(HostileTrailer, ResetKeepsThePicture) {
    // At 61315 the trailer's 800 x 600 at level 25 is written, giving a first luma value of 2. At
    // 61314 the request's 640 x 480 at level 19 is written, giving 8.
    struct Case {
        unsigned version;
        std::pair<int, int> size;
        uint8_t firstLumaValue;
    } cases[] = {{61315, {800, 600}, 2}, {61314, {640, 480}, 8}};
    for (const Case& c : cases) {
        InstallDoublingStreamCallbacks();
        FakeCamera fake;
        // Registers that re-identification reads: page 3 register 122 gives the model and register
        // 123 the version. Register 16 holds 0x1234, which comes back as val=4660 in the setreg
        // request.
        fake.registers[3][122] = 5800;
        fake.registers[3][123] = static_cast<uint16_t>(c.version);
        fake.registers[3][16] = 0x1234;
        fake.registers[0][6] = 725;
        PictureClient client(fake);
        client.Identified(5800, c.version, 19, 0, 640, 480);
        const Bytes mac = {2, 0, 0, 0, 0, 8};
        const std::string sent = Download(3, TrailerBytes(93).Reset().Info(mac).Single(true, 25, 800, 600).b);
        Serve(fake, sent);
        int iframe = 0;
        client.ImageDefault(0, 0, &iframe);

        const std::vector<std::string> names = fake.Names();
        ASSERT_GT(names.size(), 3u);
        EXPECT_EQ(names.front(), "image?");
        // The picture request comes first, and these three register transfers are the last ones
        // the reset triggers.
        EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
                  (std::vector<std::string>{"getreg?page=3;reg=16;", "setreg?page=3;reg=16;val=4660;",
                                            "setreg?page=3;reg=14;val=0;"}));
        EXPECT_EQ(client.GetBlockSize(), 2904u);

        const Bytes p = client.Picture();
        // The picture keeps the 1450-byte layout it arrived in, even though the block size is now
        // 2904.
        ASSERT_EQ(p.size(), kJpegBase + 3 * kBlock) << c.version;
        EXPECT_EQ(HeaderSize(p), c.size) << c.version;
        EXPECT_EQ(p[517], c.firstLumaValue) << c.version;
        EXPECT_EQ(std::string(p.begin() + 1105, p.end()), sent.substr(2, p.size() - 1105));
        EXPECT_EQ(Bytes(client.GetImageInfoBytes(), client.GetImageInfoBytes() + 6), mac);
    }
}

// After a reset reported in a four-sensor trailer, the last request sent sets page 3 register 85
// to 0, and the picture still has its full size.
TEST(HostileTrailer, FourSensorResetClearsRegister85) {
    InstallDoublingStreamCallbacks();
    FakeCamera fake;
    fake.registers[3][122] = 9460;
    fake.registers[3][98] = 9680;
    fake.registers[3][123] = 62410;
    PictureClient client(fake);
    client.Identified(9680, 62410);
    Serve(fake, Download(2, TrailerBytes(93).Reset().Byte(13, 19).Rect(14, 0, 0, 640, 480).b));
    int iframe = 0;
    client.ImageDefault(0, 0, &iframe);
    EXPECT_EQ(fake.Names().back(), "setreg?page=3;reg=85;val=0;");
    EXPECT_EQ(client.Picture().size(), kJpegBase + 2 * kBlock);
}

// One H.264 case: the frame data begins with lead, and prefix is what must be written right before
// it. version defaults to 64001.
struct H264Case {
    const char* name;
    unsigned model;
    bool full;
    uint8_t iframeByte;
    Bytes lead;    // the first bytes of the frame data
    Bytes prefix;  // what must stand before them
    unsigned version = 64001;
};

// The bytes expected before the data of an I-frame sized 1280 x 1024.
const Bytes kSets1280x1024 = {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x20, 0xE9, 0x00, 0xA0,
                              0x04, 0x0C, 0x80, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80};

// Returns a with b appended, leaving b unchanged.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An I-frame whose data begins 00 00 gets only kSets1280x1024; otherwise a 00 00 00 01 65 header
// follows it. A P-frame gets 00 00 00 01 41 unless its data begins 00 00. A byte of 0xFF still
// counts as an I-frame and comes back as -1.
TEST(H264Picture, PrefixFormsAndTheEnd) {
    const H264Case cases[] = {
        {"I-frame beginning 00 00", 4705, true, 1, {0x00, 0x00, 0x00, 0x01, 0x65}, kSets1280x1024},
        {"I-frame beginning otherwise", 4705, true, 1, {0x88, 0x84}, Join(kSets1280x1024, {0, 0, 0, 1, 0x65})},
        {"I-frame byte negative", 7305, false, 0xFF, {0x88}, Join(kSets1280x1024, {0, 0, 0, 1, 0x65})},
        {"P-frame beginning otherwise", 4705, true, 0, {0x9A}, {0, 0, 0, 1, 0x41}},
        {"P-frame beginning 00 00", 6205, true, 0, {0x00, 0x00, 0x00, 0x01, 0x41}, {}},
        {"9685 rectangle at byte 14", 9685, true, 1, {0x00, 0x00}, kSets1280x1024},
        {"9465 rectangle at byte 14", 9465, true, 1, {0x00, 0x00}, kSets1280x1024},
        {"below 61315 the I-frame is still sized from byte 82", 4705, true, 1, {0x00, 0x00}, kSets1280x1024, 61314},
    };
    for (const H264Case& c : cases) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(c.model, c.version);
        // These models use an 89-byte trailer with the rectangle at byte 14. The others use 93
        // bytes with the flag at 80 and the rectangle at 82. The half-resolution 2560 x 2048 is
        // halved to 1280 x 1024.
        const bool shortTrailer = c.model == 9685 || c.model == 9465;
        TrailerBytes trailer(shortTrailer ? 89 : 93);
        if (shortTrailer)
            trailer.Rect(14, 0, 0, 1280, 1024);
        else
            trailer.Byte(80, c.full ? 4 : 0).Rect(82, 0, 0, c.full ? 1280 : 2560, c.full ? 1024 : 2048);
        // The trailer's last byte is the frame type, returned through iframe as a signed byte.
        trailer.Byte(trailer.b.size() - 1, c.iframeByte);
        std::string sent = Download(2, trailer.b, c.lead);
        // The camera pads its last data block with zero bytes.
        std::fill(sent.begin() + 2 * kBlock - 100, sent.begin() + 2 * kBlock, '\0');
        Serve(fake, sent);
        int iframe = 1;
        client.ImageDefault(1, 0, &iframe);

        EXPECT_EQ(iframe, static_cast<int8_t>(c.iframeByte)) << c.name;
        const Bytes p = client.Picture();
        const size_t first = client.stream.Position();
        // The prefix is written so that it ends at the frame base of 30. The stream's position
        // marks its first byte.
        ASSERT_EQ(first, 30 - c.prefix.size()) << c.name;
        EXPECT_EQ(Bytes(p.begin() + first, p.begin() + 30), c.prefix) << c.name;
        const Bytes data(sent.begin(), sent.begin() + 2 * kBlock - 100);
        // After the data with its padding removed comes 00 00 01 09 10.
        EXPECT_EQ(Bytes(p.begin() + 30, p.end()), Join(data, {0x00, 0x00, 0x01, 0x09, 0x10})) << c.name;
    }
}

// An H.264 trailer must have at least 93 bytes on single-sensor models and 89 on the 9685 and
// 9465. One byte fewer raises "last packet is too short!".
TEST(H264Picture, ShortestTrailerByModel) {
    struct Case {
        unsigned model;
        size_t length;
        bool passes;
    } cases[] = {{4705, 92, false}, {4705, 93, true}, {9685, 88, false},
                 {9685, 89, true},  {9465, 89, true}, {5805, 0, false}};
    for (const Case& c : cases) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(c.model, 64001);
        Serve(fake, Download(2, TrailerBytes(c.length).b));
        int iframe = 0;
        const std::string raised = Raised<ETLException>([&] { client.ImageDefault(1, 0, &iframe); });
        EXPECT_EQ(raised, c.passes ? "(nothing raised)" : "last packet is too short!") << c.model << " " << c.length;
    }
}

// A rectangle below one macroblock can give no parameter sets: refused, nothing built past the room.
TEST(H264Picture, IFrameOfImpossibleSizeIsRefused) {
    // The rectangle runs from x 100 to 100 + width, so its width is 0 or 15. Both are below 16,
    // and the message reports the size with 480 rows.
    for (int width : {0, 15}) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(4705, 64001);
        Serve(fake, Download(2, TrailerBytes(93).Byte(80, 4).Rect(82, 100, 0, 100 + width, 480).Byte(92, 1).b));
        int iframe = 1;
        EXPECT_EQ(Raised<ETLParameterOutOfRange>([&] { client.ImageDefault(1, 0, &iframe); }),
                  "H.264 frame size " + std::to_string(width) + "x480 is outside 16 to 65535");
    }
}

// A download of the trailer alone leaves the stream empty and raises nothing, whatever size its I-frame claims.
TEST(H264Picture, ALoneTrailerLeavesTheStreamEmpty) {
    // With no data blocks, not even a 0 x 480 I-frame is refused, and the stream stays empty.
    for (int width : {0, 15, 640}) {
        FakeCamera fake;
        PictureClient client(fake);
        client.Identified(4705, 64001);
        Serve(fake, Download(0, TrailerBytes(93).Byte(80, 4).Rect(82, 0, 0, width, 480).Byte(92, 1).b));
        int iframe = 1;
        EXPECT_EQ(Raised<ETLException>([&] { client.ImageDefault(1, 0, &iframe); }), "(nothing raised)") << width;
        EXPECT_EQ(client.stream.Size(), 0u) << width;
        EXPECT_EQ(iframe, 1) << width;
    }
}

// With 1000 ms and 3 retries, blocks 1 to 3 wait 1000 ms, later blocks 333 ms, and the end restores 1000 ms.
TEST(TransferEvents, WaitsSplitAcrossRetriesFromBlockThree) {
    // Nine full blocks make the trailer block 10. 1000 / 3 gives 333 by integer division.
    FakeCamera fake;
    PictureClient client(fake);
    client.Identified(5800, 64001);
    client.SetTransferTimeout(1000);
    Serve(fake, Download(9, TrailerBytes(93).b));
    // Clears settings made while constructing the client and identifying it, so only the picture
    // transfer's settings are compared.
    fake.members[1].settings.clear();
    int iframe = 0;
    client.ImageDefault(0, 0, &iframe);
    EXPECT_EQ(fake.members[1].settings,
              (std::vector<std::string>{"timeout 0", "timeout 1000", "timeout 333", "timeout 1000"}));
    EXPECT_EQ(client.GetPacket().GetBlock(), 10);
    EXPECT_EQ(client.GetPacket().GetSize(), 93u);
}

// A client's transfer timeout starts at 500 ms. With 5 datagrams waiting, all 5 are dropped; with
// 70, only 64 are, leaving 6.
TEST(TransferEvents, StaleDatagramsAreDroppedUpToSixtyFour) {
    for (auto [waiting, left] : {std::pair{5u, 0u}, std::pair{70u, 6u}}) {
        InstallDoublingStreamCallbacks();
        FakeCamera fake;
        TolvikClient client(1, fake.Factory());
        EXPECT_EQ(client.GetTransferTimeout(), 500u);
        fake.members[1].waitingDatagrams = waiting;
        client.GetRegister(10);
        EXPECT_EQ(fake.members[1].waitingDatagrams, left);
    }
}

// The member's block size follows the client's before every transfer.
TEST(TransferEvents, MemberBlockSizeIsTheClients) {
    // The member starts at 512, and one register read must bring it back to the client's 1450.
    InstallDoublingStreamCallbacks();
    FakeCamera fake;
    TolvikClient client(1, fake.Factory());
    fake.members[1].blockSize = 512;
    client.GetRegister(10);
    EXPECT_EQ(fake.members[1].blockSize, 1450u);
}

}  // namespace

namespace {

// Identification announces the camera: the quality state takes its firmware and the picture size its model's
// default, fitted to the sensor.
TEST(CameraChanged, LevelsAndPictureSizeFollowTheCamera) {
    // Each case gives the reported model, the firmware, the sensor size, the expected default
    // picture size, and the levels for full, half and zoom. Firmware up to 41228, and 192 and 193,
    // has 5 levels; 52108 and above has 25. Firmware 192 alone sets the levels to 3, 5 and 5.
    struct Case {
        const char* name;
        uint16_t reportedModel, version;
        uint16_t sensorWidth, sensorHeight;
        std::pair<int, int> size;
        int levels[3];  // full, half, zoom
        size_t levelCount;
    } cases[] = {
        {"2000 default", 4755, 64001, 2048, 1536, {1520, 1144}, {1, 1, 1}, 25},
        {"2000 fitted to a small sensor", 4755, 64001, 1280, 1024, {1280, 1024}, {1, 1, 1}, 25},
        {"7300 fitted", 7300, 64001, 2048, 1536, {2048, 1536}, {1, 1, 1}, 25},
        {"4705", 4705, 41228, 2048, 1536, {1280, 1024}, {1, 1, 1}, 5},
        {"6205", 6205, 61704, 2048, 1536, {1600, 1200}, {1, 1, 1}, 25},
        {"5805", 5805, 52108, 2048, 1536, {1920, 1200}, {1, 1, 1}, 25},
        {"5830 keeps none", 5830, 64001, 2048, 1536, {0, 0}, {1, 1, 1}, 25},
        {"firmware 192 fixes the levels", 5800, 192, 2048, 1536, {1920, 1200}, {3, 5, 5}, 5},
        {"firmware 193 does not", 5800, 193, 2048, 1536, {1920, 1200}, {1, 1, 1}, 5},
    };
    for (const Case& c : cases) {
        InstallDoublingStreamCallbacks();
        FakeCamera fake;
        fake.registers[3][122] = c.reportedModel;
        fake.registers[3][123] = c.version;
        fake.registers[3][72] = c.sensorWidth;  // the sensor size of newer firmware
        fake.registers[3][73] = c.sensorHeight;
        // The older registers hold the sensor size plus 7, so a size taken from the wrong pair
        // would show. Page 4 register 4 holds the width and register 3 the height.
        fake.registers[4][4] = static_cast<uint16_t>(c.sensorWidth + 7);  // and of older firmware
        fake.registers[4][3] = static_cast<uint16_t>(c.sensorHeight + 7);
        PictureClient client(fake);
        client.IdentifyCamera();
        // The default is fitted to the sensor. The 4755's 1520 x 1144 on a 1280 x 1024 sensor
        // becomes 1280 x 1024, and a 5830 keeps 0 x 0.
        EXPECT_EQ(std::make_pair(client.Width(), client.Height()), c.size) << c.name;
        TolvikQuality& q = client.JpegQuality();
        EXPECT_EQ((std::vector<int>{q.GetQuality(imFULL), q.GetQuality(imHALF), q.GetQuality(imZOOM)}),
                  std::vector<int>(std::begin(c.levels), std::end(c.levels)))
            << c.name;
        EXPECT_EQ(q.LevelCount(), c.levelCount) << c.name;
    }
}

}  // namespace
