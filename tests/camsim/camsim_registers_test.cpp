// The simulated camera's register service, read and written by real TFTP clients and by a bare probe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/camsim/Simulator.h"
#include "tests/camsim/TftpProbe.h"

namespace tessaru::camsim {
namespace {

using test::ProbeResult;
using test::ReadFile;
using test::RunCommand;
using test::TftpProbe;
using test::WriteFile;

constexpr char kCameraA[] = "127.0.0.2";
constexpr char kCameraB[] = "127.0.0.3";

// Reads the first two bytes as a big-endian value, e.g. {0x16, 0xA8} gives 5800. Fewer than two
// bytes, as from a failed or empty download, gives 0xFFFF.
uint16_t Value(const std::vector<uint8_t>& bytes) {
    return bytes.size() < 2 ? 0xFFFF : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// curl takes the request name from the URL path; ";" and "?" and "=" escaped keep it from reading them itself.
std::string Escaped(const std::string& name) {
    // Example: "getreg?page=3;reg=122;" becomes "getreg%3Fpage%3D3%3Breg%3D122%3B". Only these
    // three characters are escaped; every other character passes unchanged into the single-quoted
    // URL.
    std::string out;
    for (char c : name) {
        if (c == '?')
            out += "%3F";
        else if (c == ';')
            out += "%3B";
        else if (c == '=')
            out += "%3D";
        else
            out += c;
    }
    return out;
}

// Fixture: a fresh temporary directory for client files, and one simulator holding two cameras, A
// and B, that differ in address, model, firmware, block sizes and MAC.
class CamsimRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the
        // directory it created.
        char pattern[] = "/tmp/camsim-registers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Camera A is a 5800 on firmware 64001 with large blocks; the tests below see that as page
        // 0 register 6 reading 725 and as a 2904-byte block size being agreed.
        Profile a = Profile::For(5800, 64001);
        a.address = kCameraA;
        a.largeBlocks = true;
        // Camera B is a 9685 on firmware 62410 and is given the MAC set here; A keeps whatever
        // Profile::For gives it.
        Profile b = Profile::For(9685, 62410);
        b.address = kCameraB;
        b.mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
        // The tests read each camera's log and registers through a_ and b_; both point into sim_,
        // which lives as long as the fixture.
        a_ = &sim_.Add(a);
        b_ = &sim_.Add(b);
    }
    // Removes the temporary directory together with everything the tests wrote into it.
    void TearDown() override { RunCommand("rm -rf " + dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // A download with curl at block size 1450; the file's bytes, or nothing when curl failed.
    std::vector<uint8_t> CurlGet(const std::string& host, const std::string& name) {
        const std::string out = Path("curl.out");
        // Removing the old output first means no earlier download's bytes can be read as this
        // one's answer.
        unlink(out.c_str());
        // -s silences progress output, and --max-time caps a stalled transfer at 10 s. The single
        // quotes keep the shell from acting on ";" and "?".
        const int status = RunCommand("curl -s --max-time 10 --tftp-blksize 1450 -o " + out + " 'tftp://" + host + "/" +
                                      Escaped(name) + "'");
        // A non-zero exit gives an empty vector, which Value turns into 0xFFFF.
        return status == 0 ? ReadFile(out) : std::vector<uint8_t>{};
    }

    Simulator sim_;
    Camera* a_ = nullptr;
    Camera* b_ = nullptr;
    std::string dir_;
};

TEST_F(CamsimRegisters, TextFormReadsTheProfileThroughCurl) {
    struct Case {
        const char* host;
        const char* name;
        uint16_t expected;
    };
    const Case cases[] = {
        {kCameraA, "getreg?page=3;reg=122;", 5800},    // model
        {kCameraA, "getreg?page=3;reg=123;", 64001},   // firmware
        {kCameraA, "getreg?page=0;reg=6;", 725},       // asks for 2904-byte blocks
        {kCameraA, "getreg?page=4;reg=4;", 2048 + 7},  // old place of the sensor width
        {kCameraB, "getreg?page=3;reg=122;", 9465},    // a 9685 reports 9465 ...
        {kCameraB, "getreg?page=3;reg=98;", 9685},     // ... and names itself in register 98
        {kCameraB, "getreg?page=0;reg=6;", 0},
    };
    // The four cases for camera A land in a_'s log and B's three land in b_'s, which is why the
    // check below expects four entries.
    for (const Case& c : cases) {
        EXPECT_EQ(Value(CurlGet(c.host, c.name)), c.expected) << c.host << " " << c.name;
    }
    // Entries are kept in arrival order, so entry 0 is the first request that reached camera A.
    const auto log = a_->Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].file, "getreg?page=3;reg=122;") << "the camera must see the name unescaped";
    // A agrees to the 1450 that curl asked for, not to the 2904 it could take.
    EXPECT_EQ(log[0].blockSize, 1450u);
    // ASSERT rather than EXPECT, because access is dereferenced on the following lines.
    ASSERT_TRUE(log[0].access);
    EXPECT_EQ(log[0].access->page, 3);
    EXPECT_EQ(log[0].access->number, 122);
    EXPECT_EQ(log[0].outcome, LogEntry::Outcome::kCompleted);
}

TEST_F(CamsimRegisters, TextFormWriteThroughCurlIsLoggedAndReadBack) {
    EXPECT_EQ(Value(CurlGet(kCameraA, "setreg?page=3;reg=107;val=9;")), 9) << "the answer carries the value written";
    EXPECT_EQ(Value(CurlGet(kCameraA, "getreg?page=3;reg=107;")), 9);
    // Register(page, number) reads the camera's memory directly, without going through TFTP.
    EXPECT_EQ(a_->Register(3, 107), 9);
    // B's page 3 register 107 still holds its starting value of 3, untouched by the write to A.
    EXPECT_EQ(b_->Register(3, 107), 3) << "the other camera keeps its own memory";
    const auto log = a_->Log();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_TRUE(log[0].access);
    EXPECT_EQ(log[0].access->kind, RegisterAccess::Kind::kWrite);
    EXPECT_EQ(log[0].access->form, RegisterAccess::Form::kText);
    EXPECT_EQ(log[0].access->value, 9);
    // order is a per-camera sequence number, so the write comes before the read that follows it.
    EXPECT_LT(log[0].order, log[1].order);

    // curl ends once its last acknowledgement is sent: the camera finishes the read only when it has taken that in.
    ASSERT_TRUE(a_->WaitForLog(
        [](const std::vector<LogEntry>& entries) {
            // The predicate sees the whole log; 5000 is the wait limit in milliseconds, and the
            // assertion fails once it passes.
            return std::ranges::none_of(entries,
                                        [](const LogEntry& e) { return e.outcome == LogEntry::Outcome::kPending; });
        },
        5000));
    // TakeLog returns both entries and empties the log, as the next check confirms.
    EXPECT_EQ(a_->TakeLog().size(), 2u);
    EXPECT_TRUE(a_->Log().empty());
    CurlGet(kCameraA, "getreg?page=3;reg=107;");
    // The two taken entries had orders 1 and 2; TakeLog does not reset the counter, so the next
    // request gets 3.
    EXPECT_EQ(a_->Log().at(0).order, 3u) << "the order goes on across a taken log";
}

// The binary form as tftp-hpa speaks it: plain RFC 1350, no options, 512-byte blocks.
TEST_F(CamsimRegisters, BinaryFormThroughTftpHpa) {
    // Pads the content with zeros to 256 bytes, writes it into dir_ under the remote name and
    // uploads it with tftp-hpa. Returns the client's exit status. The first byte is a register and
    // the next two a big-endian value.
    auto put = [this](const std::string& remote, std::vector<uint8_t> content) {
        content.resize(256, 0);
        WriteFile(Path(remote), content);
        return RunCommand("cd " + dir_ + " && timeout 10 tftp -m binary " + kCameraA + " -c put " + remote + " " +
                          remote);
    };
    // Fetches reg_get, whose answer is the register most recently named through reg_sset on the
    // selected page. The client's exit status is not checked.
    auto get = [this]() {
        const std::string out = Path("value.bin");
        unlink(out.c_str());
        RunCommand("cd " + dir_ + " && timeout 10 tftp -m binary " + kCameraA + " -c get reg_get value.bin");
        return Value(ReadFile(out));
    };
    // The page chosen through register 127 stays selected across later uploads, so the write of
    // 107 that follows lands on page 3.
    ASSERT_EQ(put("reg_set", {127, 0, 3}), 0);  // page 3
    ASSERT_EQ(put("reg_sset", {122}), 0);
    EXPECT_EQ(get(), 5800);
    // 0x012C is 300, written to register 107 of page 3, as Register(3, 107) confirms below.
    ASSERT_EQ(put("reg_set", {107, 0x01, 0x2C}), 0);
    ASSERT_EQ(put("reg_sset", {107}), 0);
    EXPECT_EQ(get(), 300);
    ASSERT_EQ(put("reg_set", {127, 0, 0}), 0);  // page 0
    ASSERT_EQ(put("reg_sset", {6}), 0);
    EXPECT_EQ(get(), 725);
    EXPECT_EQ(a_->Register(3, 107), 300);

    const auto log = a_->Log();
    // Nine transfers, each one log entry: six uploads and three downloads.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].file, "reg_set");
    // tftp-hpa sends no options, so the RFC 1350 default of 512-byte blocks applies.
    EXPECT_EQ(log[0].blockSize, 512u);
    EXPECT_TRUE(log[0].options.empty());
    // bytes counts the whole padded 256-byte file, not only the three meaningful bytes.
    EXPECT_EQ(log[0].bytes, 256u);
    // Entry 3 is the second reg_set upload, the one that writes 300.
    ASSERT_TRUE(log[3].access);
    EXPECT_EQ(log[3].access->form, RegisterAccess::Form::kBinary);
    EXPECT_EQ(log[3].access->page, 3);
    EXPECT_EQ(log[3].access->number, 107);
    EXPECT_EQ(log[3].access->value, 300);
}

// atftp asks a block size: the camera acknowledges what it can take, 2904 only where page 0 register 6 reads 725.
TEST_F(CamsimRegisters, BlockSizeOptionThroughAtftp) {
    struct Case {
        const char* host;
        const char* asked;
        unsigned agreed;
    };
    // Only A, which has large blocks, grants 2904; B answers a request for 2904 with 1450.
    const Case cases[] = {
        {kCameraA, "2904", 2904}, {kCameraA, "1450", 1450}, {kCameraB, "2904", 1450}, {kCameraB, "1450", 1450}};
    for (const Case& c : cases) {
        // Maps the case's host back to its camera by comparing the address text with kCameraA.
        Camera* camera = std::string(c.host) == kCameraA ? a_ : b_;
        // Clearing the log first means the single entry checked below belongs to this transfer.
        camera->ClearLog();
        const std::string out = Path("atftp.out");
        unlink(out.c_str());
        ASSERT_EQ(RunCommand("timeout 10 atftp --option 'blksize " + std::string(c.asked) +
                             "' -g -r 'getreg?page=3;reg=123;' -l " + out + " " + c.host + " >/dev/null 2>&1"),
                  0)
            << c.host << " " << c.asked;
        // Page 3 register 123 holds the firmware from each profile: 64001 for A and 62410 for B.
        EXPECT_EQ(Value(ReadFile(out)), camera == a_ ? 64001 : 62410);
        const auto log = camera->Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].blockSize, c.agreed) << c.host << " asked " << c.asked;
    }
    // An upload with the option: a register write in the binary form.
    std::vector<uint8_t> content = {107, 0, 7};
    // Padded to 256 bytes like every other binary-form upload; {107, 0, 7} means register 107 with
    // the value 7.
    content.resize(256, 0);
    WriteFile(Path("reg_set"), content);
    ASSERT_EQ(RunCommand("timeout 10 atftp --option 'blksize 1450' -p -l " + Path("reg_set") + " -r reg_set " +
                         kCameraB + " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(b_->Register(0, 107), 7) << "without a page selection the binary form writes page 0";
}

// What the probe sees on the wire: every answer from port 69 of the camera's own address, and the refusals.
TEST_F(CamsimRegisters, AnswersFromPort69AndRefusesWhatItDoesNotKnow) {
    // The probe speaks TFTP itself and keeps every datagram it receives, along with its sender.
    TftpProbe probe(kCameraA);
    ProbeResult read = probe.Read("getreg?page=3;reg=122;");
    ASSERT_FALSE(read.timedOut);
    EXPECT_EQ(Value(read.data), 5800);
    ProbeResult write = probe.Write("reg_set", {107, 0, 12});
    ASSERT_FALSE(write.timedOut);
    // Both transfers are checked, and every datagram in each, not just the first.
    for (const auto* result : {&read, &write}) {
        for (const auto& d : result->received) {
            EXPECT_EQ(d.FromPort(), 69) << "a camera answers every transfer from its port 69";
            EXPECT_EQ(d.from.sin_addr.s_addr, probe.Server().sin_addr.s_addr);
        }
    }
    // Opcode 6 is OACK: the probe's read carries an option, and the camera acknowledges it before
    // sending any data.
    EXPECT_EQ(read.received.front().Opcode(), 6) << "an option acknowledgement first";

    struct Case {
        const char* name;
        bool upload;
        std::optional<unsigned> blockSize;
        uint16_t code;
    };
    // TFTP error codes: 1 (file not found) for an unknown name; 4 (illegal operation) for register
    // 300, a missing reg or val, or a value above 16 bits; 2 (access violation) for uploading
    // reg_get; 8 (option refused) for a block size of 4, below the RFC 2348 minimum of 8.
    const Case refusals[] = {
        {"nothing.bin", false, 1450, 1},
        {"getreg?page=3;reg=300;", false, 1450, 4},
        {"getreg?page=3;", false, 1450, 4},
        {"setreg?page=3;reg=5;", false, 1450, 4},
        {"setreg?page=3;reg=5;val=65536;", false, 1450, 4},
        {"reg_get", true, 1450, 2},
        {"getreg?page=3;reg=122;", false, 4, 8},
    };
    for (const Case& c : refusals) {
        // The write probe takes the block size as its third argument; each upload sends three
        // arbitrary bytes.
        ProbeResult r = c.upload ? probe.Write(c.name, {1, 2, 3}, c.blockSize) : probe.Read(c.name, c.blockSize);
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(*r.error, c.code) << c.name;
    }
}

// Every model of the tables at once, each on its own address: identity and sensor size where a client reads them.
TEST(CamsimProfiles, EachModelAnswersWithItsIdentityAndSensorSize) {
    struct Case {
        uint16_t model;
        uint16_t reported;       // register 122
        uint16_t width, height;  // largest sensor window of the model
    };
    const Case cases[] = {
        {4700, 4700, 1280, 1024}, {4705, 4705, 1280, 1024}, {2000, 2000, 1536, 1140}, {6200, 6200, 1600, 1200},
        {6205, 6205, 1600, 1200}, {5800, 5800, 2048, 1536}, {5805, 5805, 2048, 1536}, {5830, 5830, 2048, 1536},
        {5835, 5835, 2048, 1536}, {7300, 7300, 2592, 1944}, {7305, 7305, 2592, 1944}, {9680, 9460, 1600, 1200},
        {9685, 9465, 1600, 1200}, {9460, 9460, 1600, 1200}, {9465, 9465, 1600, 1200},
    };
    // Keeps the table in step with the simulator: a model added to ModelNumbers fails this check
    // until it gets a case.
    ASSERT_EQ(ModelNumbers().size(), std::size(cases));
    Simulator sim;
    const uint16_t oldFirmware = firmware::kHardwareVersions - 1;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Odd cameras run firmware old enough to keep the sensor size on page 4, plus 7.
        Profile p = Profile::For(cases[i].model, i % 2 ? oldFirmware : firmware::kCurrent);
        p.address = "127.0.1." + std::to_string(i + 1);
        sim.Add(p);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TftpProbe probe("127.0.1." + std::to_string(i + 1));
        auto read = [&probe](int page, int number) {
            return Value(
                probe.Read("getreg?page=" + std::to_string(page) + ";reg=" + std::to_string(number) + ";").data);
        };
        EXPECT_EQ(read(3, 122), c.reported) << c.model;
        // Only the 9680 and the 9685 report another number in register 122; for those two,
        // register 98 carries the real model.
        if (c.reported != c.model) {
            EXPECT_EQ(read(3, 98), c.model);
        }
        EXPECT_EQ(read(3, 123), i % 2 ? oldFirmware : firmware::kCurrent) << c.model;
        if (i % 2) {
            // Example: the 5800 has odd index 5 and old firmware, so page 4 register 4 reads 2055,
            // and 2055 minus 7 is 2048. Register 3 holds the height the same way.
            EXPECT_EQ(read(4, 4) - 7, c.width) << c.model;
            EXPECT_EQ(read(4, 3) - 7, c.height) << c.model;
        } else {
            // Current firmware keeps width and height unshifted in page 3 registers 72 and 73.
            EXPECT_EQ(read(3, 72), c.width) << c.model;
            EXPECT_EQ(read(3, 73), c.height) << c.model;
        }
    }
}

}  // namespace
}  // namespace tessaru::camsim
