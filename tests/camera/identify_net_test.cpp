// Identification of simulated cameras over real sockets: the golden request logs as each camera saw them,
// the record, and the block size each request asked for: 2904 after a page 0 register 6 of 725.
#include <gtest/gtest.h>

#include "tests/camera/identify_cases.h"
#include "network/Gidbase.h"
#include "tests/camsim/Simulator.h"

namespace {

using tessaru::camsim::Fault;
using tessaru::camsim::LogEntry;
using tessaru::camsim::Profile;
using tessaru::camsim::Simulator;

constexpr char kAddress[] = "127.0.0.41";
constexpr unsigned kTimeoutMs = 300;

Profile ProfileOf(const CameraFacts& c) {
    Profile p = Profile::For(c.model, c.firmware);
    p.model = c.model;
    p.variant = c.variant;
    p.capability = c.capability;
    p.procVersion = kProcVersion;
    p.netVersion = kNetVersion;
    p.largeBlocks = c.largeBlocks;
    p.miniCamera = c.miniCamera;
    p.address = kAddress;
    return p;
}

// The block size a request asked for in its option.
unsigned AskedBlockSize(const LogEntry& e) {
    for (const auto& [name, value] : e.options)
        if (name == "blksize") return static_cast<unsigned>(std::stoul(value));
    return 0;
}

TEST(IdentifyOverSockets, GoldenRequestLogs) {
    for (const IdentifyCase& c : IdentifyCases()) {
        SCOPED_TRACE(c.what);
        Simulator sim;
        auto& camera = sim.Add(ProfileOf(c.camera));
        camera.SetRegister(3, 79, kRepeatSeed);
        camera.SetRegister(3, 96, kRepeatSeed);
        if (c.camera.dropModelReply) {
            Fault ignore;
            ignore.action = Fault::Action::kIgnore;
            ignore.file = "getreg?page=3;reg=122;";
            camera.AddFault(ignore);
        }

        ParamClient client;
        client.SetTimeout(kTimeoutMs);
        client.SetHost(kAddress);
        const Outcome outcome = Attempt([&] { client.IdentifyCamera(); });
        EXPECT_EQ(outcome.refusal, c.refusal) << outcome.text;
        EXPECT_EQ(outcome.text, c.text);

        const std::vector<LogEntry> log = camera.Log();
        std::vector<std::string> seen;
        bool afterBlockSizeRead = false;
        for (const LogEntry& e : log) {
            seen.push_back(e.file);
            EXPECT_EQ(AskedBlockSize(e), afterBlockSizeRead ? c.blockSize : 1450u) << e.file;
            afterBlockSizeRead = afterBlockSizeRead || e.file == GetRegName(0, 6);
        }
        EXPECT_EQ(seen, c.requests);

        const TolvikClientInherit1::Camera record = client.GetCamera();
        EXPECT_EQ(record.model, c.record.model);
        EXPECT_EQ(record.version, c.record.version);
        EXPECT_EQ(record.capabilityCode, c.record.capabilityCode);
        EXPECT_EQ(record.procVersion, c.record.hardwareVersions ? kProcVersion : 0u);
        EXPECT_EQ(record.miniCamera, c.record.miniCamera);
        EXPECT_EQ(record.multisensor, c.record.multisensor);
        EXPECT_EQ(record.model9680, c.record.model9680);
    }
}

// A camera that answers nothing: the model read fails quietly, the page 0 read passes its time-out on, and the
// record keeps what the first step stored.
TEST(IdentifyOverSockets, SilentCameraPassesTheTimeoutOn) {
    Simulator sim;
    auto& camera = sim.Add(ProfileOf({.model = 5800, .firmware = 62000}));
    camera.Silence(0);
    ParamClient client;
    client.SetTimeout(kTimeoutMs);
    client.SetHost(kAddress);
    EXPECT_THROW(client.IdentifyCamera(), GIdETimeout);
    const TolvikClientInherit1::Camera record = client.GetCamera();
    EXPECT_EQ(record.model, 2000u);
    EXPECT_EQ(record.version, 63333u);
    EXPECT_FALSE(client.UsesBinaryRegisters());
}

}  // namespace
