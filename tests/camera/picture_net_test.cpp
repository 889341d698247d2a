// Pictures from simulated cameras over real sockets: identified, fetched and completed by ImageDefault, a JPEG
// decodes with libjpeg to exactly the pixels the camera encoded, and an H.264 frame gets its prefix and end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "camera/Tolvikclient.h"
#include "network/Gidbase.h"
#include "jpeg_codec.h"
#include "stream_callbacks.h"
#include "tests/camsim/Picture.h"
#include "tests/camsim/Simulator.h"

namespace {

namespace sim = tessaru::camsim;

constexpr const char* kAddress = "127.0.0.31";

Bytes Pattern(int width, int height) {
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = sim::picture::PatternPixel(x, y, width, height);
            rgb.insert(rgb.end(), p.begin(), p.end());
        }
    return rgb;
}

struct Fetched {
    Bytes bytes;  // from the stream's position to its end
    Bytes info;   // the trailer's information bytes
    int iframe = 0;
};

class PictureOverSockets : public ::testing::Test {
protected:
    void SetUp() override { InstallDoublingStreamCallbacks(); }

    // One camera of the profile, identified by a fresh client that then fetches pictures of the kind; the last counts.
    Fetched Fetch(sim::Profile profile, char kind, int iframe = 1, int fetches = 1) {
        profile.address = kAddress;
        sim::Simulator simulator;
        simulator.Add(profile);
        TolvikClient client(1);
        client.SetHost(kAddress);
        client.SetTimeout(1000);
        client.SetTransferTimeout(1000);
        client.IdentifyCamera();
        GMemoryStream stream;
        client.SetImageStream(&stream);
        Fetched f;
        for (int i = 0; i < fetches; ++i) {
            f.iframe = iframe;
            client.ImageDefault(kind, 0, &f.iframe);
        }
        const auto* d = reinterpret_cast<const uint8_t*>(stream.Data());
        f.bytes.assign(d + stream.Position(), d + stream.Size());
        f.info.assign(client.GetImageInfoBytes(), client.GetImageInfoBytes() + 6);
        return f;
    }
};

TEST_F(PictureOverSockets, JpegDecodesToTheCamerasPixels) {
    struct Case {
        const char* name;
        uint16_t model, firmware, level, resolution;
        bool resetFlag;
        bool zeroWidth;  // the trailer gives width 0 for a 2048-pixel picture
    } cases[] = {
        {"level 19", 5800, 64001, 19, 0, false, false},
        {"level 20", 5805, 64001, 20, 0, false, false},
        {"level 25", 6200, 64001, 25, 0, false, false},
        {"5-level firmware", 9460, 41228, 3, 0, false, false},
        {"half resolution", 5800, 64001, 19, 1, false, false},
        {"reset reported in the trailer", 4705, 64001, 22, 0, true, false},
        {"5800 whose width reads 0", 5800, 61315, 21, 0, false, true},
        {"5800 whose width reads 0, half resolution", 5800, 64001, 19, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Profile p = sim::Profile::For(c.model, c.firmware);
        p.imageWidth = 320;
        p.imageHeight = 240;
        p.quality = c.level;
        p.resolution = c.resolution;
        p.resetAtStart = c.resetFlag;
        p.zeroWidthTrailer = c.zeroWidth;
        p.mac = {0x02, 0x00, 0x00, 0x00, 0x31, 0x07};
        Fetched f;
        try {
            f = Fetch(p, 0);
        } catch (const GException& e) {
            ADD_FAILURE() << e.what();
            continue;
        }

        const int divisor = c.resolution == 1 ? 2 : 1;
        const int w = (c.zeroWidth ? 2048 : 320) / divisor, h = 240 / divisor;
        const Decoded expected = Decode(Encode(Pattern(w, h), w, h, CameraScale(c.firmware, c.level)));
        ASSERT_EQ(expected.problem, "") << "the reference encoding itself";
        const Decoded got = Decode(f.bytes);
        ASSERT_EQ(got.problem, "");
        EXPECT_EQ(std::make_pair(got.width, got.height), std::make_pair(w, h));
        EXPECT_TRUE(got.rgb == expected.rgb) << "decoded pixels differ from the camera's encoding";
        EXPECT_EQ(f.info, (Bytes{0x02, 0x00, 0x00, 0x00, 0x31, 0x07}));
    }
}

// The camera's frame begins with a start code; an I-frame gets the parameter sets of the trailer's size in front.
TEST_F(PictureOverSockets, H264FramesGetTheirPrefixAndEnd) {
    const Bytes sets1280x1024 = {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x20, 0xE9, 0x00, 0xA0,
                                 0x04, 0x0C, 0x80, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80};
    struct Case {
        const char* name;
        uint16_t model;
        bool startCode;
        int askIframe;
        int gotIframe;
        Bytes prefix;
    } cases[] = {
        {"4705 I-frame", 4705, true, 1, 1, sets1280x1024},
        {"9685 I-frame", 9685, true, 1, 1, sets1280x1024},
        {"9465 P-frame without start code", 9465, false, 0, 0, {0x00, 0x00, 0x00, 0x01, 0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Profile p = sim::Profile::For(c.model, 64001);
        p.imageLeft = 0;
        p.imageTop = 0;
        p.imageWidth = 1280;
        p.imageHeight = 1024;
        p.h264StartCode = c.startCode;
        const Fetched f = Fetch(p, 1, c.askIframe, 2);  // a camera's first frame is always an I-frame
        EXPECT_EQ(f.iframe, c.gotIframe);
        ASSERT_GT(f.bytes.size(), c.prefix.size() + 5);
        EXPECT_EQ(Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(c.prefix.size())), c.prefix);
        EXPECT_EQ(Bytes(f.bytes.end() - 5, f.bytes.end()), (Bytes{0x00, 0x00, 0x01, 0x09, 0x10}));
        EXPECT_NE(f.bytes[f.bytes.size() - 6], 0) << "the padding zeros are gone";
    }
}

// Datagrams left on a member's socket are dropped before its next transfer, 64 at most. The TFTP client then skips
// up to two more while it waits for the answer, so 66 leave the transfer working and 67 do not.
TEST_F(PictureOverSockets, StaleDatagramsAreDroppedBeforeATransfer) {
    for (auto [count, works] : {std::pair{5, true}, std::pair{66, true}, std::pair{67, false}}) {
        SCOPED_TRACE(count);
        sim::Profile p = sim::Profile::For(5800, 64001);
        p.address = kAddress;
        p.imageWidth = 320;
        p.imageHeight = 240;
        sim::Simulator simulator;
        sim::Camera& camera = simulator.Add(p);
        TolvikClient client(1);
        client.SetHost(kAddress);
        client.SetTransferTimeout(1000);
        client.IdentifyCamera();
        GMemoryStream stream;
        client.SetImageStream(&stream);
        sim::Fault stale;
        stale.action = sim::Fault::Action::kStale;
        stale.file = "image";
        stale.count = count;
        camera.AddFault(stale);
        int iframe = 0;
        client.ImageDefault(0, 0, &iframe);
        ASSERT_TRUE(camera.WaitForLog(
            [](const std::vector<sim::LogEntry>& log) { return !log.empty() && !log.back().faults.empty(); }, 1000));

        // The picture's member comes round again at the fourth transfer.
        for (int i = 0; i < 3; ++i) client.GetRegister(122);
        if (works) {
            EXPECT_EQ(client.GetRegister(122), 5800);
        } else {
            EXPECT_THROW(client.GetRegister(122), GIdException);
        }
    }
}

}  // namespace
