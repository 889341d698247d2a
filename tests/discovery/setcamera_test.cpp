// Discovery by the real broadcast to 255.255.255.255 inside the test's network namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Setcamera.h"
#include "network/Gidbase.h"
#include "tests/camsim/Simulator.h"
#include "tests/discovery/ScriptedResponder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The time-out in milliseconds for each discovery that expects answers.
constexpr int kSearchMs = 200;

// Each camera found as "MAC ip", in the order Found yields them.
std::vector<std::string> FoundText(const SetCamera& discovery) {
    std::vector<std::string> found;
    for (const TolvikAddrInherit& camera : discovery.Found()) {
        // Six two-digit groups, five dashes and the terminating zero: 18 bytes.
        char mac[18];
        const uint8_t* m = camera.bytes + TolvikAddr::kMacOffset;
        std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        found.push_back(std::string(mac) + " " + std::string(AddrToString(camera)));
    }
    return found;
}

// A failed command stops only the helper function, so the calling test goes on after the failure
// is reported.
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(TolvikAddr, TextAndOrder) {
    TolvikAddr address;
    // A default-constructed address prints as 0.0.0.0.
    EXPECT_EQ(AddrToString(address), "0.0.0.0");
    const uint8_t examples[][4] = {{192, 168, 1, 10}, {10, 0, 0, 5}, {255, 255, 255, 255}};
    const char* texts[] = {"192.168.1.10", "10.0.0.5", "255.255.255.255"};
    for (size_t i = 0; i < std::size(examples); ++i) {
        std::copy_n(examples[i], 4, address.bytes);
        EXPECT_EQ(AddrToString(address), texts[i]);
    }
    TolvikAddr high, low;
    high.bytes[TolvikAddr::kMacOffset] = 0xFF;
    low.bytes[TolvikAddr::kMacOffset] = 0x7F;
    // Setting a different IPv4 byte shows that the order depends only on the MAC bytes.
    low.bytes[0] = 200;  // the IPv4 bytes take no part
    EXPECT_TRUE(CompareTolvikAddr()(low, high));
    EXPECT_FALSE(CompareTolvikAddr()(high, low));
    // Equal addresses compare false both ways, as a strict ordering needs.
    EXPECT_FALSE(CompareTolvikAddr()(low, low));
}

struct ReplyCase {
    const char* name;
    std::vector<std::string> replies;  // every reply, in the order the responder sends them
    std::vector<std::string> found;
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, FoundHoldsTheValidRepliesInMacOrder) {
    ScriptedResponder cameras(GetParam().replies);
    ASSERT_TRUE(cameras.Bound());
    SetCamera discovery;
    // Discover returns the number of cameras found, which must match Found.
    EXPECT_EQ(discovery.Discover(1, kSearchMs), static_cast<int>(GetParam().found.size()));
    EXPECT_THAT(FoundText(discovery), ElementsAreArray(GetParam().found));
}

// Four MAC addresses that differ only in their last byte, so their order is plain to see.
const std::vector<uint8_t> kMac1{0x02, 0, 0, 0, 0, 0x01};
const std::vector<uint8_t> kMac2{0x02, 0, 0, 0, 0, 0x02};
const std::vector<uint8_t> kMac3{0x02, 0, 0, 0, 0, 0x03};
const std::vector<uint8_t> kMac4{0x02, 0, 0, 0, 0, 0x04};

INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(
        ReplyCase{"OneCamera", {Reply(kMac1, {10, 0, 0, 5})}, {"02-00-00-00-00-01 10.0.0.5"}},
        ReplyCase{"Lengths",
                  {std::string(),                                                     // empty
                   kDiscoveryMagic,                                                   // 21 bytes: the magic alone
                   Reply(kMac1, {10, 0, 0, 1}).substr(0, 31),                         // 31 bytes
                   Reply(kMac2, {10, 0, 0, 2}),                                       // 32 bytes
                   Reply(kMac3, {10, 0, 0, 3}) + "\x09\x09\x09\x09\x09\x09\x09\x09",  // 40 bytes
                   Reply(kMac1, {10, 0, 0, 9}) + std::string(168, '\0'),  // 200 bytes: lost, the search goes on
                   Reply(kMac4, {10, 0, 0, 4})},
                  {"02-00-00-00-00-02 10.0.0.2", "02-00-00-00-00-03 10.0.0.3", "02-00-00-00-00-04 10.0.0.4"}},
        ReplyCase{"MagicAtOffset5", {"12345" + Reply(kMac1, {10, 0, 0, 5})}, {}},
        ReplyCase{"WrongType", {Reply(kMac1, {10, 0, 0, 5}, 0x02)}, {}},
        ReplyCase{"FirstReplyPerMacWins",
                  {Reply(kMac1, {10, 0, 0, 5}), Reply(kMac1, {10, 0, 0, 6})},
                  {"02-00-00-00-00-01 10.0.0.5"}},
        ReplyCase{"MacOrder",
                  {Reply(kMac2, {10, 0, 0, 2}), Reply({0xFF, 0, 0, 0, 0, 0}, {10, 0, 0, 4}),
                   Reply(kMac1, {10, 0, 0, 1}), Reply({0x7F, 0, 0, 0, 0, 0}, {10, 0, 0, 3})},
                  {"02-00-00-00-00-01 10.0.0.1", "02-00-00-00-00-02 10.0.0.2", "7F-00-00-00-00-00 10.0.0.3",
                   "FF-00-00-00-00-00 10.0.0.4"}},
        ReplyCase{"AddressesNoCameraCanHave",
                  {Reply(kMac1, {0, 0, 0, 0}), Reply(kMac2, {255, 255, 255, 255}), Reply(kMac3, {224, 0, 0, 1}),
                   Reply(kMac3, {239, 255, 255, 250}), Reply(kMac4, {223, 255, 255, 1})},
                  {"02-00-00-00-00-04 223.255.255.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One timing case: the arguments passed to Discover, the broadcasts expected and the allowed
// duration range in milliseconds.
struct TimingCase {
    int tries;
    int timeoutMs;
    int broadcasts;
    int minMs;
    int maxMs;
};

// With nobody answering: how many broadcasts go out and how long the search takes.
TEST(Discover, BroadcastsAndDurationWithoutAnswers) {
    const TimingCase cases[] = {
        {1, 500, 1, 500, 1400},  // between one and about two time-outs
        {3, 200, 3, 600, 1600},  // roughly one time-out apart
        {0, 200, 1, 200, 800},   // no tries behaves like one
        {1, -1, 1, 0, 400},      // a negative time-out ends at once instead of waiting for weeks
        {-1, 100, 1, 100, 600},  // negative tries send one broadcast, not four billion
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE("tries " + std::to_string(c.tries) + ", time-out " + std::to_string(c.timeoutMs));
        ScriptedResponder silent({});
        ASSERT_TRUE(silent.Bound());
        SetCamera discovery;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(discovery.Discover(c.tries, c.timeoutMs), 0);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last request may still be on its way
        // The responder counts every broadcast it receives, so this checks how many tries were
        // really sent.
        EXPECT_EQ(silent.Requests(), c.broadcasts);
    }
}

TEST(Discover, AFailedFirstBroadcastRaisesAndLeavesNoCameras) {
    ScriptedResponder camera({Reply(kMac1, {10, 0, 0, 5})});
    SetCamera discovery;
    // A first discovery fills Found, so the later check shows that the failed one cleared it.
    ASSERT_EQ(discovery.Discover(1, kSearchMs), 1);
    Shell("ip route del default");  // only loopback is left, and no route for the broadcast
    // Without a default route the broadcast cannot be sent, and Discover throws instead of
    // returning a count.
    EXPECT_THROW(discovery.Discover(1, kSearchMs), GIdEBroadcast);
    // The route is restored before the checks, so later tests still have a way out for their
    // broadcasts.
    Shell("ip route add default dev lo src 127.0.0.1");
    EXPECT_THAT(discovery.Found(), IsEmpty());
}

using tessaru::camsim::Fault;
using tessaru::camsim::Profile;
using tessaru::camsim::Simulator;

// Builds a camera profile from Profile::For(5800), then sets the address and MAC that this test
// needs.
Profile CameraAt(const char* address, tessaru::camsim::Mac mac) {
    Profile profile = Profile::For(5800);
    profile.address = address;
    profile.mac = mac;
    return profile;
}

// A fault aimed at discovery requests, with request 0 and the given delay in milliseconds.
Fault DiscoveryFault(Fault::Action action, unsigned delayMs = 0) {
    Fault fault;
    fault.action = action;
    fault.discovery = true;
    fault.request = 0;
    fault.delayMs = delayMs;
    return fault;
}

// Simulated cameras on loopback addresses, each answering from its own address.
TEST(DiscoverSimulatedCameras, OneEntryPerMacInMacOrderFirstReplyWins) {
    Simulator sim;
    sim.Add(CameraAt("127.0.0.10", {0x02, 0, 0, 0, 0, 0x02}));
    sim.Add(CameraAt("127.0.0.11", {0xFF, 0, 0, 0, 0, 0x01}));
    // This camera's answers are duplicated, yet its MAC still yields a single entry.
    sim.Add(CameraAt("127.0.0.12", {0x7F, 0, 0, 0, 0, 0x01})).AddFault(DiscoveryFault(Fault::Action::kDuplicate));
    sim.Add(CameraAt("127.0.0.13", {0x02, 0, 0, 0, 0, 0x01}));
    // The same MAC address answering later from another address: the first reply counts.
    sim.Add(CameraAt("127.0.0.14", {0x02, 0, 0, 0, 0, 0x01})).AddFault(DiscoveryFault(Fault::Action::kDelay, 50));
    // The silenced camera never answers and so is not among the four found.
    sim.Add(CameraAt("127.0.0.15", {0x02, 0, 0, 0, 0, 0x05})).Silence(0);
    SetCamera discovery;
    EXPECT_EQ(discovery.Discover(3, kSearchMs), 4);
    EXPECT_THAT(FoundText(discovery), ElementsAre("02-00-00-00-00-01 127.0.0.13", "02-00-00-00-00-02 127.0.0.10",
                                                  "7F-00-00-00-00-01 127.0.0.12", "FF-00-00-00-00-01 127.0.0.11"));
    // The first camera logs every broadcast it received: one for each of the three tries.
    EXPECT_EQ(sim[0].Log().size(), 3u) << "three tries, three requests";
}

// The PC with two adapters, tsb0 and tsc0, each leading to a camera in a namespace of its own.
TEST(DiscoverSimulatedCameras, FindsCamerasBehindTwoAdapters) {
    CameraNamespace farB, farC;
    ASSERT_GE(farB.Fd(), 0);
    ASSERT_GE(farC.Fd(), 0);
    // Two veth pairs: the tsb0 and tsc0 ends stay here, and their peers are moved into the camera
    // namespaces.
    Shell("ip link add tsb0 type veth peer name tsb1 && ip link add tsc0 type veth peer name tsc1");
    Shell("ip link set tsb1 netns " + farB.Path() + " && ip link set tsc1 netns " + farC.Path());
    Shell("ip addr add 192.168.60.1/24 dev tsb0 && ip link set tsb0 up");
    Shell("ip addr add 192.168.61.1/24 dev tsc0 && ip link set tsc0 up");
    Shell("nsenter --net=" + farB.Path() + " sh -c 'ip addr add 192.168.60.2/24 dev tsb1 && ip link set tsb1 up'");
    Shell("nsenter --net=" + farC.Path() + " sh -c 'ip addr add 192.168.61.2/24 dev tsc1 && ip link set tsc1 up'");
    {
        // Inside runs the lambda in the camera's namespace, so each simulator answers from its own
        // far end.
        auto cameraB = farB.Inside([] {
            auto sim = std::make_unique<Simulator>();
            sim->Add(CameraAt("192.168.60.2", {0x02, 0, 0, 0, 0, 0x0B}));
            return sim;
        });
        auto cameraC = farC.Inside([] {
            auto sim = std::make_unique<Simulator>();
            sim->Add(CameraAt("192.168.61.2", {0x02, 0, 0, 0, 0, 0x0C}));
            return sim;
        });
        // A null result means a simulator could not be created in its namespace.
        ASSERT_TRUE(cameraB && cameraC);
        SetCamera discovery;
        EXPECT_EQ(discovery.Discover(1, kSearchMs), 2);
        EXPECT_THAT(FoundText(discovery),
                    ElementsAre("02-00-00-00-00-0B 192.168.60.2", "02-00-00-00-00-0C 192.168.61.2"));
    }
    // Deleting one end of a veth pair also removes its peer; the result is ignored because the
    // links may already be gone.
    static_cast<void>(std::system("ip link del tsb0; ip link del tsc0"));
}

}  // namespace
