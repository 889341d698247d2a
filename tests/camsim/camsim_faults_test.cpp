// Faults planted in a simulated camera, seen on the wire by a bare probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/camsim/Simulator.h"
#include "tests/camsim/TftpProbe.h"

namespace tessaru::camsim {
namespace {

using test::Datagram;
using test::ProbeResult;
using test::TftpProbe;

// Every camera in this file listens on this one loopback address, and each test's fixture builds a
// fresh simulator for it.
constexpr char kHost[] = "127.0.0.30";
// TFTP opcodes as they appear in the datagrams' first two bytes. ACK (4) is sent further down as
// raw bytes and needs no constant.
constexpr uint16_t kData = 3, kError = 5, kOptionAck = 6;
// The value keeps the repeat count in the top four bits and the interval below it in tens of
// milliseconds. Here that is 3 << 12 | 10: three repeats 100 ms apart. The tests further down use
// 30 for 300 ms and 100 for a second.
constexpr uint16_t kRepeat100ms3 = 3 << 12 | 10;  // page 3 register 79: 3 repeats, 100 ms apart

// Block numbers of every DATA datagram in arrival order, duplicates included, so tests can count
// copies and check order. ERROR and OACK datagrams are skipped.
std::vector<uint16_t> DataBlocks(const ProbeResult& r) {
    std::vector<uint16_t> blocks;
    for (const Datagram& d : r.received) {
        if (d.Opcode() == kData) blocks.push_back(d.Block());
    }
    return blocks;
}

// Returns a pointer into r.received, valid only while r lives. Returns nullptr when no DATA
// datagram carries that block.
const Datagram* FirstData(const ProbeResult& r, uint16_t block) {
    for (const Datagram& d : r.received) {
        if (d.Opcode() == kData && d.Block() == block) return &d;
    }
    return nullptr;
}

class CamsimFaults : public ::testing::Test {
protected:
    // Each test gets one camera whose timer repeats unanswered packets, so a dropped packet
    // arrives again within about 100 ms rather than ending the transfer.
    void SetUp() override {
        Profile p = Profile::For(5800);
        p.address = kHost;
        // At 320 by 240 the picture spans enough 1450-byte blocks for the tests to target blocks
        // 2, 3 and 4.
        p.imageWidth = 320;  // a picture of several 1450-byte blocks
        p.imageHeight = 240;
        // The simulator owns the camera; camera_ stays valid for as long as sim_ lives, which is
        // the whole test.
        camera_ = &sim_.Add(p);
        camera_->SetRegister(3, 79, kRepeat100ms3);
    }
    void Plant(Fault f) { camera_->AddFault(f); }
    // Without a block, the fault takes Fault::kAnswer. The delay case shows its effect: the option
    // acknowledgement itself comes late.
    static Fault Make(Fault::Action action, const std::string& file, int block = Fault::kAnswer) {
        Fault f;
        f.action = action;
        f.file = file;
        f.block = block;
        return f;
    }

    Simulator sim_;
    Camera* camera_ = nullptr;
};

TEST_F(CamsimFaults, PacketFaultsChangeWhatArrives) {
    TftpProbe probe(kHost);

    // Only the first sending of block 2 is dropped. The camera's own repeat still delivers it.
    Plant(Make(Fault::Action::kDrop, "image", 2));
    ProbeResult dropped = probe.Read("image?");
    ASSERT_FALSE(dropped.timedOut);
    ASSERT_NE(FirstData(dropped, 2), nullptr);
    // With the repeat 100 ms after the first sending, the 90 ms bound leaves 10 ms of slack for
    // timer jitter.
    EXPECT_GE(FirstData(dropped, 2)->at.count(), 90) << "block 2 came only with the repeat, 100 ms later";

    // The same camera and probe serve all five cases, so each case first clears the faults planted
    // by the one before.
    camera_->ClearFaults();
    Fault duplicate = Make(Fault::Action::kDuplicate, "image", 1);
    // A count of 2 means two extra copies, so the probe sees three DATA 1 datagrams.
    duplicate.count = 2;
    Plant(duplicate);
    const auto copies = DataBlocks(probe.Read("image?"));
    EXPECT_EQ(std::count(copies.begin(), copies.end(), 1), 3) << "block 1 and two copies";

    camera_->ClearFaults();
    // Block 2 is held back behind block 3, so the first four blocks arrive as 1, 3, 2, 4.
    Plant(Make(Fault::Action::kReorder, "image", 2));
    const auto order = DataBlocks(probe.Read("image?"));
    // Guards the begin() + 4 below against a short transfer.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ((std::vector<uint16_t>(order.begin(), order.begin() + 4)), (std::vector<uint16_t>{1, 3, 2, 4}));

    camera_->ClearFaults();
    Fault late = Make(Fault::Action::kDelay, "getreg");
    late.delayMs = 300;
    Plant(late);
    // A register read also opens with an option acknowledgement, and the delay holds it back by
    // 300 ms. The 290 ms bound leaves 10 ms of slack.
    ProbeResult delayed = probe.Read("getreg?page=3;reg=122;");
    ASSERT_FALSE(delayed.timedOut);
    EXPECT_EQ(delayed.received.front().Opcode(), kOptionAck);
    EXPECT_GE(delayed.received.front().at.count(), 290);

    camera_->ClearFaults();
    // Block 3 is replaced by an ERROR with code 2, so only blocks 1 and 2 arrive.
    Fault error = Make(Fault::Action::kError, "image", 3);
    error.errorCode = 2;
    Plant(error);
    ProbeResult refused = probe.Read("image?");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, 2);
    EXPECT_EQ(DataBlocks(refused), (std::vector<uint16_t>{1, 2}));
    // The last log entry is the refused transfer. Its faults list names each fault that acted on
    // it, here only "error".
    const auto log = camera_->Log();
    EXPECT_EQ(log.back().outcome, LogEntry::Outcome::kRefused);
    EXPECT_EQ(log.back().faults, std::vector<std::string>{"error"});
}

TEST_F(CamsimFaults, TooManyDropsEndTheTransfer) {
    Fault drop = Make(Fault::Action::kDrop, "getreg", 1);
    // With three repeats, the fourth drop takes the last chance to send block 1.
    drop.count = 4;  // the first sending and all three repeats
    Plant(drop);
    TftpProbe probe(kHost);
    // The probe waits 700 ms, well past the camera's three repeats at 100 ms intervals.
    ProbeResult r = probe.Read("getreg?page=3;reg=122;", 1450, 700);
    EXPECT_TRUE(r.timedOut);
    // The camera logs its own give-up only after the last repeat goes unanswered, so the test
    // polls the log for up to a second instead of reading it once.
    EXPECT_TRUE(camera_->WaitForLog(
        [](const std::vector<LogEntry>& log) { return !log.empty() && log[0].outcome == LogEntry::Outcome::kTimedOut; },
        1000));
}

TEST_F(CamsimFaults, StaleDatagramsReachTheClientsPort) {
    TftpProbe probe(kHost);
    Fault after = Make(Fault::Action::kStale, "getreg");
    // Five extra copies of DATA 1 are sent to the client's port after the transfer has ended.
    after.count = 5;
    Plant(after);
    ASSERT_FALSE(probe.Read("getreg?page=3;reg=122;").timedOut);
    // Nothing is reading the socket at this point, so the stale datagrams wait there and are
    // collected by this listen.
    const auto queued = probe.Listen(150);
    ASSERT_EQ(queued.size(), 5u) << "waiting on the client's socket before its next transfer";
    for (const Datagram& d : queued) {
        EXPECT_EQ(d.Opcode(), kData);
        EXPECT_EQ(d.Block(), 1);
    }

    camera_->ClearFaults();
    Fault before = Make(Fault::Action::kStale, "getreg");
    // This time the stale datagrams go out before the answer. The request is sent raw so that no
    // Read consumes them.
    before.beforeAnswer = true;
    before.count = 2;
    Plant(before);
    probe.SendReadRequest("getreg?page=3;reg=123;");
    const auto connect = probe.Listen(50);
    // Two stale datagrams plus the answer.
    ASSERT_GE(connect.size(), 3u);
    EXPECT_EQ(connect[0].Opcode(), kData);
    EXPECT_EQ(connect[1].Opcode(), kData);
    EXPECT_EQ(connect[2].Opcode(), kOptionAck) << "the answer comes after the stale datagrams";
}

TEST_F(CamsimFaults, TrailerFaults) {
    struct Case {
        Fault::Action action;
        int count;
        size_t trailerBytes;
        uint8_t resetBit;
    };
    // Each case gives the expected length of the final short block and the expected reset bit. A
    // short trailer of 40 keeps 40 bytes, a count of 0 keeps none, and the reset fault leaves the
    // full 93 bytes with bit 0 set.
    const Case cases[] = {{Fault::Action::kShortTrailer, 40, 40, 0},
                          {Fault::Action::kResetFlag, 0, 93, 1},
                          {Fault::Action::kShortTrailer, 0, 0, 0}};
    TftpProbe probe(kHost);
    for (const Case& c : cases) {
        camera_->ClearFaults();
        Fault f = Make(c.action, "image");
        f.count = c.count;
        Plant(f);
        ProbeResult r = probe.Read("image?");
        ASSERT_FALSE(r.timedOut);
        // The scan is padded to whole 1450-byte blocks, so whatever is left over after them is the
        // trailer.
        EXPECT_EQ(r.data.size() % 1450, c.trailerBytes);
        if (c.trailerBytes > 0) {
            // The reset flag is bit 0 of the trailer's first byte.
            EXPECT_EQ(r.data[r.data.size() - c.trailerBytes] & 1, c.resetBit);
        }
    }
    camera_->ClearFaults();
    // Without a fault the data end in the 93-byte trailer. Removing it leaves the padded scan, a
    // whole number of blocks.
    const size_t whole = probe.Read("image?").data.size() - 93;
    Plant(Make(Fault::Action::kNoTrailer, "image"));
    const ProbeResult bare = probe.Read("image?");
    EXPECT_LT(bare.data.size(), whole) << "the scan alone, not padded";
    // Without padding, the scan falls short of the padded length by less than one block.
    EXPECT_GE(bare.data.size(), whole - 1450);
}

// Which request a fault hits: the n-th of those whose name begins with its prefix, or every one.
TEST_F(CamsimFaults, RequestsAreCountedPerPrefix) {
    Fault second = Make(Fault::Action::kIgnore, "getreg");
    // Counting starts at 1 and only covers requests named with this prefix. The setreg read
    // therefore leaves the count alone, and only the second getreg is ignored.
    second.request = 2;
    Plant(second);
    TftpProbe probe(kHost);
    // The probe gives up after 300 ms, which is how an ignored request shows.
    EXPECT_FALSE(probe.Read("getreg?page=3;reg=122;", 1450, 300).timedOut);
    EXPECT_FALSE(probe.Read("setreg?page=3;reg=5;val=1;", 1450, 300).timedOut) << "another prefix";
    EXPECT_TRUE(probe.Read("getreg?page=3;reg=122;", 1450, 300).timedOut) << "the second getreg";
    EXPECT_FALSE(probe.Read("getreg?page=3;reg=122;", 1450, 300).timedOut);

    camera_->ClearFaults();
    Fault every = Make(Fault::Action::kError, "setreg");
    // A request number of 0 makes the fault hit every matching request.
    every.request = 0;
    Plant(every);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(probe.Read("setreg?page=3;reg=5;val=2;").error);
    // The camera applies the write before the planted error replaces its answer.
    EXPECT_EQ(camera_->Register(3, 5), 2) << "the write happened; only its answer failed";
}

TEST_F(CamsimFaults, SilenceFromARequestOn) {
    Fault silence = Make(Fault::Action::kSilence, "getreg");
    // From the first getreg on, the camera stays silent for 400 ms.
    silence.delayMs = 400;
    Plant(silence);
    TftpProbe probe(kHost);
    EXPECT_TRUE(probe.Read("getreg?page=3;reg=122;", 1450, 150).timedOut);
    EXPECT_TRUE(probe.Read("getreg?page=3;reg=123;", 1450, 150).timedOut);
    // Two 150 ms reads plus 200 ms puts about 500 ms behind the first request, past the 400 ms of
    // silence, so the third read is answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(probe.Read("getreg?page=3;reg=122;", 1450, 300).timedOut);
    const auto log = camera_->Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].outcome, LogEntry::Outcome::kIgnored);
    EXPECT_EQ(log[1].file, "getreg?page=3;reg=123;") << "a quiet camera still logs what it did not answer";
}

// A client that gives up with an ERROR ends the transfer: nothing more is repeated to it.
TEST_F(CamsimFaults, ClientErrorEndsTheTransfer) {
    // With 300 ms between repeats, the client's ERROR arrives before the first repeat would be
    // sent.
    camera_->SetRegister(3, 79, 3 << 12 | 30);  // its own repeats 300 ms apart, after the client's ERROR
    TftpProbe probe(kHost);
    probe.SendReadRequest("image?");
    const auto first = probe.Listen(50);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].Opcode(), kOptionAck);
    // An ERROR datagram: opcode 5, error code 0, then the message "no" ending in a zero byte. It
    // goes to the port the camera answered from, not to port 69.
    probe.Send({0, 5, 0, 0, 'n', 'o', 0}, first[0].from);
    // 600 ms spans two repeat intervals, so any repeat still scheduled would show up here.
    EXPECT_TRUE(probe.Listen(600).empty()) << "no repeat of the option acknowledgement after the client's ERROR";
    EXPECT_EQ(camera_->Log().at(0).outcome, LogEntry::Outcome::kAborted);
}

// A client repeats its last acknowledgement after a time-out; the camera repeats only on its own timer, so that
// repeated acknowledgements never multiply the data.
TEST_F(CamsimFaults, RepeatedAcknowledgementsDoNotMultiplyTheData) {
    // At a second between repeats, the camera's own timer cannot fire inside the 150 ms listens
    // below.
    camera_->SetRegister(3, 79, 3 << 12 | 100);  // its own repeats a second apart, out of the way
    TftpProbe probe(kHost);
    probe.SendReadRequest("image?");
    const auto optionAck = probe.Listen(150);
    ASSERT_FALSE(optionAck.empty());
    const sockaddr_in camera = optionAck[0].from;
    // ACK for block 0, the reply to the option acknowledgement, sent three times.
    for (int i = 0; i < 3; ++i) probe.Send({0, 4, 0, 0}, camera);
    auto first = probe.Listen(150);
    ASSERT_EQ(first.size(), 1u) << "one DATA 1 for three ACK 0";
    EXPECT_EQ(first[0].Block(), 1);
    // Three ACKs for block 1 must still release only block 2.
    for (int i = 0; i < 3; ++i) probe.Send({0, 4, 0, 1}, camera);
    auto second = probe.Listen(150);
    ASSERT_EQ(second.size(), 1u) << "one DATA 2 for three ACK 1";
    EXPECT_EQ(second[0].Block(), 2);
}

}  // namespace
}  // namespace tessaru::camsim
