// The register protocol over real sockets, against a simulated camera, checked by the camera's request log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "foundation/Gmemorystream.h"
#include "network/Gidtftpclient.h"
#include "stream_callbacks.h"
#include "tests/camsim/Simulator.h"

namespace {

using tessaru::camsim::Camera;
using tessaru::camsim::Fault;
using tessaru::camsim::LogEntry;
using tessaru::camsim::Profile;
using tessaru::camsim::RegisterAccess;
using tessaru::camsim::Simulator;

// The simulator binds the camera to this loopback address, and the client is pointed at it too, so
// every request in these tests reaches the simulated camera.
constexpr char kCameraAddress[] = "127.0.0.2";

// A real socket client; UseTextRegisters clears binaryRegisters, which switches register access
// from the reg_set, reg_sset and reg_get files to named getreg and setreg requests.
class WireClient : public TolvikClientInherit1 {
public:
    WireClient() : TolvikClientInherit1(1) {}
    void UseTextRegisters() { binaryRegisters = false; }
};

class RegisterWire : public testing::Test {
protected:
    void SetUp() override {
        // Stream callbacks must be in place before any register access, since without them the
        // client throws std::bad_alloc before sending anything.
        InstallDoublingStreamCallbacks();
        // The tests below read the first argument, 5800, back from register 122 of page 3.
        Profile profile = Profile::For(5800, 64001);
        profile.address = kCameraAddress;
        camera = &simulator.Add(profile);
        client.SetTimeout(1000);
        client.SetHost(kCameraAddress);
    }

    // The log once every request has ended (the camera ends a transfer on its last acknowledgement).
    std::vector<LogEntry> SettledLog(size_t count) {
        // The wait gives up after 3000 ms and its result is ignored, so on a timeout the log comes
        // back as it stands and ExpectLog reports what is missing or still pending.
        camera->WaitForLog(
            [count](const std::vector<LogEntry>& log) {
                // A count alone is not enough: the last request can be logged while its transfer
                // still waits for its final acknowledgement.
                if (log.size() < count) return false;
                for (const LogEntry& e : log)
                    if (e.outcome == LogEntry::Outcome::kPending) return false;
                return true;
            },
            3000);
        return camera->Log();
    }

    Simulator simulator;
    Camera* camera = nullptr;
    WireClient client;
};

struct Expected {
    LogEntry::Kind kind;
    const char* file;
    RegisterAccess::Kind access;
    int page;
    int number;
    uint16_t value;
};

// A size mismatch stops this helper before any indexing; every entry must also be a completed
// netascii transfer negotiated to 1450-byte blocks.
void ExpectLog(const std::vector<LogEntry>& log, const std::vector<Expected>& expected) {
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "request " << i + 1 << " " << log[i].file);
        EXPECT_EQ(log[i].kind, expected[i].kind);
        EXPECT_EQ(log[i].file, expected[i].file);
        EXPECT_EQ(log[i].mode, "netascii");
        EXPECT_EQ(log[i].blockSize, 1450u);
        EXPECT_EQ(log[i].outcome, LogEntry::Outcome::kCompleted) << tessaru::camsim::ToString(log[i].outcome);
        ASSERT_TRUE(log[i].access.has_value());
        EXPECT_EQ(log[i].access->kind, expected[i].access);
        EXPECT_EQ(log[i].access->page, expected[i].page);
        EXPECT_EQ(log[i].access->number, expected[i].number);
        EXPECT_EQ(log[i].access->value, expected[i].value);
    }
}

// SetPage writes register 127 through reg_set and is logged on page 0, because the camera logs a
// write on the page in force before it lands; a read takes two transfers, reg_sset to select
// register 122 and reg_get to fetch it. The 65536 write is refused by the client, so five requests
// reach the camera, not six.
TEST_F(RegisterWire, BinaryFormSelectsPagesWithRegister127) {
    client.SetPage(3);
    EXPECT_EQ(client.GetRegister(122), 5800);
    client.SetRegister(78, 0);
    EXPECT_THROW(client.SetRegister(78, 65536), ETLParameterOutOfRange);
    client.SetPage(3);

    using K = LogEntry::Kind;
    using A = RegisterAccess::Kind;
    const std::vector<LogEntry> log = SettledLog(5);
    ExpectLog(log, {
                       {K::kWrite, "reg_set", A::kWrite, 0, 127, 3},
                       {K::kWrite, "reg_sset", A::kSelect, 3, 122, 0},
                       {K::kRead, "reg_get", A::kRead, 3, 122, 5800},
                       {K::kWrite, "reg_set", A::kWrite, 3, 78, 1},
                       {K::kWrite, "reg_set", A::kWrite, 3, 127, 3},
                   });
    // The camera holds 1, not the 0 the caller asked for, matching the value the log shows was
    // sent for register 78 on page 3.
    EXPECT_EQ(camera->Register(3, 78), 1);

    // Members 1, 2, 3, 0, 1: four sockets in turn, the fifth transfer on the first one's again.
    ASSERT_EQ(log.size(), 5u);
    // With a pool of four, consecutive transfers go out from different members' sockets, so the
    // peer text (address and port) differs pairwise among the first four and repeats on the fifth.
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(log[i].peer, log[j].peer) << i << " and " << j;
    EXPECT_EQ(log[4].peer, log[0].peer);
}

TEST_F(RegisterWire, TextFormNamesThePageAndNeverSendsRegister127) {
    client.UseTextRegisters();
    // Set on the camera's side so the read has a distinctive value to return.
    camera->SetRegister(2, 26, 0x1234);
    // In the text form, selecting a page sends nothing; the page only appears inside the next
    // request's name, which is why four register calls give exactly four log entries.
    client.SetPage(3);
    EXPECT_EQ(client.GetRegister(122), 5800);
    client.SetRegister(78, 0);
    client.SetPage(2);
    EXPECT_EQ(client.GetRegister(26), 0x1234);
    client.SetRegister(26, 65535);

    using K = LogEntry::Kind;
    using A = RegisterAccess::Kind;
    // Every text request is a TFTP read, writes included: the value travels in the name and the
    // camera answers with the register's value.
    ExpectLog(SettledLog(4), {
                                 {K::kRead, "getreg?page=3;reg=122;", A::kRead, 3, 122, 5800},
                                 {K::kRead, "setreg?page=3;reg=78;val=1;", A::kWrite, 3, 78, 1},
                                 {K::kRead, "getreg?page=2;reg=26;", A::kRead, 2, 26, 0x1234},
                                 {K::kRead, "setreg?page=2;reg=26;val=65535;", A::kWrite, 2, 26, 65535},
                             });
    EXPECT_EQ(camera->Register(3, 78), 1);
    EXPECT_EQ(camera->Register(2, 26), 65535);
}

// A refusal by the camera reaches the caller as the TFTP layer raised it; the page stays as selected.
TEST_F(RegisterWire, CameraErrorPassesToTheCallerUnchanged) {
    Fault refuse;
    refuse.action = Fault::Action::kError;
    refuse.file = "reg_set";
    refuse.errorCode = 2;
    camera->AddFault(refuse);
    try {
        client.SetPage(4);
        ADD_FAILURE() << "the refusal was swallowed";
    } catch (const GIdTFTPException& e) {
        EXPECT_STREQ(e.what(), "Error From Destination On PutConnect, code: 2");
    }
    // The client stored the page before the write failed, so it reports 4 although the camera
    // never got it.
    EXPECT_EQ(client.GetPage(), 4);
    client.SetPage(4);  // a caller's retry
    // The retry must go through, and both the client's read and the camera's own register 122 on
    // page 4 give 0, unlike the 5800 of page 3.
    EXPECT_EQ(client.GetRegister(122), 0);
    EXPECT_EQ(camera->Register(4, 122), 0);
}

// A camera that serves one transfer at a time learns that the client gave a transfer up, and answers the next
// request at once instead of re-sending into the void until its repeats run out.
TEST_F(RegisterWire, AbandonedTransferFreesTheCameraForTheNextRequest) {
    // With this setting the camera ignores a request while another peer's transfer is not done,
    // and each pool member is a different peer.
    camera->Configure([](Profile& p) { p.oneTransferAtATime = true; });
    Fault copies;  // nine copies of the picture's first block: the client gives the picture up
    copies.action = Fault::Action::kDuplicate;
    copies.file = "image?";
    copies.block = 1;
    copies.count = 8;
    camera->AddFault(copies);
    GMemoryStream picture;
    // The repeated first block makes the client abandon the download with an exception.
    EXPECT_THROW(client.Pool().Get("image?", &picture), GIdTFTPException);
    // This read goes out from other pool members, so it is answered only because the camera ended
    // the picture transfer as aborted.
    EXPECT_EQ(client.GetRegister(122), 0) << "the register read after it must be answered";

    // Three entries: the picture, then the reg_sset and reg_get of the register read.
    const std::vector<LogEntry> log = SettledLog(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].outcome, LogEntry::Outcome::kAborted) << tessaru::camsim::ToString(log[0].outcome);
    EXPECT_EQ(log[1].outcome, LogEntry::Outcome::kCompleted) << tessaru::camsim::ToString(log[1].outcome);
    EXPECT_EQ(log[2].outcome, LogEntry::Outcome::kCompleted) << tessaru::camsim::ToString(log[2].outcome);
}

}  // namespace
