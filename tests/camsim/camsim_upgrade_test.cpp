// Firmware and hardware upgrades of a simulated camera: the word stream, the "j_set" upload, the burn commands,
// the quiet time and what the camera comes back with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/camsim/Simulator.h"
#include "tests/camsim/TftpProbe.h"

namespace tessaru::camsim {
namespace {

using test::TftpProbe;

constexpr char kHost[] = "127.0.0.40";
// Start gives every camera both quiet times, firmware and hardware, of this length; the tests
// check the silence lasts at least this long.
constexpr unsigned kQuietMs = 400;
// Guard word written to page 3 register 112 before each command; CommandBehaviours shows a camera
// that demands it ignoring commands without it.
constexpr uint16_t kGuard = 0x5A5A;

uint16_t Value(const std::vector<uint8_t>& bytes) {
    return bytes.size() < 2 ? 0xFFFF : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Example: SetReg(3, 126, 160) gives "setreg?page=3;reg=126;val=160;".
std::string SetReg(int page, int reg, unsigned value) {
    return "setreg?page=" + std::to_string(page) + ";reg=" + std::to_string(reg) + ";val=" + std::to_string(value) +
           ";";
}
std::string GetReg(int page, int reg) {
    return "getreg?page=" + std::to_string(page) + ";reg=" + std::to_string(reg) + ";";
}

class CamsimUpgrade : public ::testing::Test {
protected:
    // Each call makes a new probe_, so later Write and Read calls talk to the newest camera. The
    // change runs after the defaults: a 6205 on firmware 61705, versions 300 and 200, and a 64 by
    // 32 picture.
    Camera& Start(const std::function<void(Profile&)>& change = {}, const std::string& address = kHost) {
        probe_ = std::make_unique<TftpProbe>(address);
        Profile p = Profile::For(6205, 61705);
        p.address = address;
        p.procVersion = 300;
        p.netVersion = 200;
        p.firmwareQuietMs = p.hardwareQuietMs = kQuietMs;
        p.imageWidth = 64;
        p.imageHeight = 32;
        if (change) change(p);
        return sim_.Add(p);
    }
    // A text-form write is a TFTP read of the setreg name. It counts as answered when anything
    // arrives within 300 ms, an error included.
    bool Write(const std::string& name) { return !probe_->Read(name, 1450, 300).timedOut; }
    std::optional<uint16_t> Read(int page, int reg, unsigned waitMs = 300) {
        auto r = probe_->Read(GetReg(page, reg), 1450, waitMs);
        // Gives no value on a timeout or a TFTP error, so a quiet camera reads as an empty
        // optional.
        if (r.timedOut || r.error) return std::nullopt;
        return Value(r.data);
    }
    // The firmware job as the main window runs it, in the text form.
    void StreamFirmware(const std::vector<uint16_t>& words, uint16_t guard = kGuard) {
        // Order of the stream: clear page 3 register 119, zero page 2 registers 26 to 28, write
        // each word to page 2 register 25, then the guard. An unanswered write ends the helper at
        // that point.
        ASSERT_TRUE(Write(SetReg(3, 119, 0)));
        for (int r : {26, 27, 28}) ASSERT_TRUE(Write(SetReg(2, r, 0)));
        for (uint16_t w : words) ASSERT_TRUE(Write(SetReg(2, 25, w)));
        ASSERT_TRUE(Write(SetReg(3, 112, guard)));
    }
    // Polls until the camera answers again; how long it stayed quiet.
    std::chrono::milliseconds WaitForComeback(unsigned limitMs = 3000) {
        const auto start = std::chrono::steady_clock::now();
        // Each poll waits 50 ms. The elapsed time is returned even when the limit passes, so
        // callers read the camera again to learn whether it answered.
        while (!Read(3, 123, 50)) {
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) break;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    Simulator sim_;
    std::unique_ptr<TftpProbe> probe_;
};

TEST_F(CamsimUpgrade, FirmwareBurnGoesQuietAndComesBackWithTheOutcome) {
    struct Case {
        bool succeeds;
        uint16_t after;
        uint16_t expectedVersion;
        uint16_t expectedBit;
    };
    // Outcomes: with firmwareAfter 0 a success raises 61705 to 61706, a given value replaces it,
    // and a failure keeps it. Bit 0 of page 3 register 119 reports success.
    const Case cases[] = {{true, 0, 61706, 1}, {true, 64001, 64001, 1}, {false, 64001, 61705, 0}};
    // Each case gets a new address, so a camera from an earlier case, still quiet or coming back,
    // cannot answer this one.
    int host = 41;
    for (const Case& c : cases) {
        Camera& camera = Start(
            [&c](Profile& p) {
                p.upgradeSucceeds = c.succeeds;
                p.firmwareAfter = c.after;
            },
            "127.0.0." + std::to_string(host++));
        StreamFirmware({0x1A2B, 0x3C4D, 0x00FF});
        ASSERT_TRUE(Write(SetReg(3, 126, 160))) << "the command's write is answered";
        EXPECT_TRUE(camera.WaitForQuiet(true, 200));
        EXPECT_FALSE(Read(3, 123, 150)) << "quiet after the command";
        WaitForComeback();
        EXPECT_EQ(Read(3, 123), c.expectedVersion);
        EXPECT_EQ(Read(3, 119).value_or(0) & 1, c.expectedBit);
        // The streamed words are kept in order whether or not the burn succeeds.
        EXPECT_EQ(camera.FirmwareWords(), (std::vector<uint16_t>{0x1A2B, 0x3C4D, 0x00FF}));
    }
}

TEST_F(CamsimUpgrade, QuietTimeIsKeptAndEveryPollIsLogged) {
    Camera& camera = Start();
    StreamFirmware({1, 2, 3});
    // The clock starts before the command is sent, so the measured quiet time includes the
    // command's own answer.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(Write(SetReg(3, 126, 160)));
    WaitForComeback();
    const auto quiet = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(quiet, std::chrono::milliseconds(kQuietMs));
    EXPECT_LT(quiet, std::chrono::milliseconds(kQuietMs + 1500)) << "and comes back soon after";
    const auto log = camera.Log();
    // WaitForComeback's 50 ms polls during the 400 ms silence are logged as ignored, so at least
    // three are expected.
    const auto ignored = std::count_if(log.begin(), log.end(), [](const LogEntry& e) {
        return e.outcome == LogEntry::Outcome::kIgnored && e.file == "getreg?page=3;reg=123;";
    });
    EXPECT_GE(ignored, 3) << "the polls during the quiet time are in the log";
    // The stream in the log: its values in order, as written.
    std::vector<uint16_t> words;
    // Only page 2 register 25 carries stream words; the writes to registers 26 to 28 are filtered
    // out here.
    for (const LogEntry& e : log) {
        if (e.access && e.access->page == 2 && e.access->number == 25) words.push_back(e.access->value);
    }
    EXPECT_EQ(words, (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(CamsimUpgrade, HardwareUploadThroughAtftpAndCommand144) {
    Camera& camera = Start();
    char dir[] = "/tmp/camsim-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<uint8_t> image(5000);
    // i * 7 wraps modulo 256. Across four 1450-byte blocks (three full and one of 650 bytes), a
    // lost or reordered block changes the bytes that are compared.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    const std::string file = std::string(dir) + "/hwupdate.bin";
    test::WriteFile(file, image);
    ASSERT_EQ(test::RunCommand("timeout 10 atftp --option 'blksize 1450' -p -l " + file + " -r j_set " + kHost +
                               " >/dev/null 2>&1"),
              0);
    // The directory is gone before the checks, so the comparison is against the camera's own copy
    // of the upload.
    test::RunCommand(std::string("rm -rf ") + dir);
    EXPECT_EQ(camera.HardwareUpload(), image);
    // The last log entry is the j_set upload itself.
    const auto upload = camera.Log().back();
    EXPECT_EQ(upload.file, "j_set");
    EXPECT_EQ(upload.kind, LogEntry::Kind::kWrite);
    EXPECT_EQ(upload.blockSize, 1450u);
    EXPECT_EQ(upload.bytes, 5000u);

    ASSERT_TRUE(Write(SetReg(3, 112, kGuard)));
    ASSERT_TRUE(Write(SetReg(3, 126, 144)));
    WaitForComeback();
    // Command 144 raises procVersion 300 and netVersion 200 by one each.
    EXPECT_EQ(Read(3, 120), 301);
    EXPECT_EQ(Read(3, 121), 201);
    EXPECT_EQ(Read(3, 119).value_or(0) & 1, 1);
    EXPECT_EQ(Read(3, 123), 61705) << "a hardware upgrade keeps the firmware";
}

// The binary form gives the same command: page 3 selected by register 127, then register 126.
TEST_F(CamsimUpgrade, BinaryFormCommandAndResetFlagAfterwards) {
    Camera& camera = Start();
    StreamFirmware({7});
    // Builds register, high byte, low byte, pads to 256 and uploads it as reg_set. Returns true
    // when the probe got any answer.
    auto put = [this](uint8_t reg, uint16_t value) {
        std::vector<uint8_t> content = {reg, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        content.resize(256, 0);
        return !probe_->Write("reg_set", content).timedOut;
    };
    // Selects page 3 so that the write to register 126 reaches page 3's command register and not
    // page 0.
    ASSERT_TRUE(put(127, 3));
    ASSERT_TRUE(put(126, 160));
    EXPECT_TRUE(camera.WaitForQuiet(true, 200));
    WaitForComeback();
    EXPECT_EQ(Read(3, 123), 61706);
    const auto picture = probe_->Read("image?").data;
    // Fixes the picture's length, so that the byte 93 places from the end, where the last
    // 1450-byte block begins, is the one inspected.
    ASSERT_EQ(picture.size() % 1450, 93u);
    EXPECT_EQ(picture[picture.size() - 93] & 1, 1) << "the first picture after the restart reports it";
}

TEST_F(CamsimUpgrade, CommandBehaviours) {
    // A guard word that the camera insists on: without it the command is only a register write.
    Camera& guarded = Start([](Profile& p) { p.guardWord = kGuard; });
    StreamFirmware({1}, 0x1111);
    ASSERT_TRUE(Write(SetReg(3, 126, 160)));
    EXPECT_FALSE(guarded.WaitForQuiet(true, 200));
    ASSERT_TRUE(Write(SetReg(3, 112, kGuard)));
    ASSERT_TRUE(Write(SetReg(3, 126, 160)));
    EXPECT_TRUE(guarded.WaitForQuiet(true, 200));

    // One that never comes back, until the test revives it.
    guarded.Configure([](Profile& p) { p.comesBack = false; });
    // The camera is still quiet after the guarded command; Revive brings it back so that it hears
    // the next command.
    guarded.Revive();
    ASSERT_TRUE(Write(SetReg(3, 126, 160)));
    // 600 ms is longer than the 400 ms quiet time, so a camera that would come back has had its
    // chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs + 200));
    EXPECT_FALSE(Read(3, 123, 100)) << "still silent after the quiet time";
    guarded.Revive();
    EXPECT_TRUE(Read(3, 123));

    // One that goes quiet before answering the command.
    guarded.Configure([](Profile& p) {
        p.comesBack = true;
        p.answersCommand = false;
    });
    // With answersCommand off, nothing arrives within Write's 300 ms, and the request is logged as
    // ignored.
    EXPECT_FALSE(Write(SetReg(3, 126, 160)));
    EXPECT_TRUE(guarded.WaitForQuiet(true, 200));
    EXPECT_EQ(guarded.Log().back().outcome, LogEntry::Outcome::kIgnored);
}

}  // namespace
}  // namespace tessaru::camsim
