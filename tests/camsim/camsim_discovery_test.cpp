// Several simulated cameras answer the discovery broadcast, read by a plain socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "tests/camsim/Simulator.h"
#include "tests/camsim/TftpProbe.h"

namespace tessaru::camsim {
namespace {

// Every discovery request starts with these 21 bytes, and each reply echoes them at its start.
const std::string kMagic = "Korvent_Optics-Tolvik";

struct Reply {
    std::vector<uint8_t> bytes;
    sockaddr_in from{};
};

class PlainSocket {
public:
    // Never bound, so the kernel assigns a port on the first send; SO_BROADCAST allows sending to
    // 255.255.255.255.
    PlainSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ~PlainSocket() { close(fd_); }

    void SendTo(const std::vector<uint8_t>& bytes, const char* address) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(69);
        inet_pton(AF_INET, address, &to.sin_addr);
        // An ASSERT failing here returns only from SendTo, not from the test.
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Returns once a full waitMs passes with nothing received; each reply is capped at 128 bytes.
    std::vector<Reply> Collect(int waitMs) {
        std::vector<Reply> replies;
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, waitMs) == 1) {
            Reply r;
            r.bytes.resize(128);
            socklen_t length = sizeof r.from;
            const ssize_t n =
                recvfrom(fd_, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&r.from), &length);
            if (n < 0) break;
            r.bytes.resize(static_cast<size_t>(n));
            replies.push_back(r);
        }
        return replies;
    }

private:
    int fd_ = -1;
};

// The magic followed by one type byte. Type 0x01 is answered, and the malformed-request test shows
// that 0x02 is not.
std::vector<uint8_t> Request(uint8_t type = 0x01) {
    std::vector<uint8_t> request(kMagic.begin(), kMagic.end());
    request.push_back(type);
    return request;
}

class CamsimDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        // The last MAC byte is 0xA0 plus the index, so byte 27 of a reply tells which camera sent
        // it.
        const uint16_t models[] = {5800, 6205, 9685};
        for (int i = 0; i < 3; ++i) {
            Profile p = Profile::For(models[i]);
            p.address = "127.0.0." + std::to_string(10 + i);
            p.mac = {0x02, 0x9E, 0x47, 0x00, 0x00, static_cast<uint8_t>(0xA0 + i)};
            cameras_.push_back(&sim_.Add(p));
        }
    }

    Simulator sim_;
    std::vector<Camera*> cameras_;
};

TEST_F(CamsimDiscovery, EveryCameraAnswersTheBroadcastWithItsMacAndAddress) {
    PlainSocket s;
    s.SendTo(Request(), "255.255.255.255");
    const auto replies = s.Collect(300);
    ASSERT_EQ(replies.size(), 3u);
    for (const Reply& r : replies) {
        // Reply layout: the magic in bytes 0 to 20, the type at 21, the MAC at 22 to 27 and the
        // IPv4 address at 28 to 31.
        ASSERT_EQ(r.bytes.size(), 32u);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 21), kMagic);
        EXPECT_EQ(r.bytes[21], 0x01);
        const uint8_t last = r.bytes[27];
        ASSERT_GE(last, 0xA0);
        ASSERT_LE(last, 0xA2);
        // A last MAC byte of 0xA2 gives index 2.
        const int index = last - 0xA0;
        EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 22, r.bytes.begin() + 28),
                  std::vector<uint8_t>(cameras_[index]->MacAddress().begin(), cameras_[index]->MacAddress().end()));
        const uint8_t expectedIp[] = {127, 0, 0, static_cast<uint8_t>(10 + index)};
        EXPECT_EQ(std::memcmp(r.bytes.data() + 28, expectedIp, 4), 0) << "the address, first number first";
        EXPECT_EQ(std::memcmp(&r.from.sin_addr, expectedIp, 4), 0) << "sent from the camera's own address";
        EXPECT_EQ(ntohs(r.from.sin_port), 69);
    }
    for (Camera* c : cameras_) {
        const auto log = c->Log();
        // Each camera logs the broadcast once, although the request reached it through the
        // simulator's shared socket.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, LogEntry::Kind::kDiscovery);
    }
}

TEST_F(CamsimDiscovery, UnicastRequestIsAnsweredByThatCameraAlone) {
    PlainSocket s;
    // A unicast reaches only that camera's own socket, so no other camera hears it.
    s.SendTo(Request(), "127.0.0.11");
    const auto replies = s.Collect(300);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[27], 0xA1);
}

TEST_F(CamsimDiscovery, MalformedRequestsGetNoAnswer) {
    // Five filler bytes come before an otherwise valid request.
    std::vector<uint8_t> shifted(5, 'x');
    const auto good = Request();
    shifted.insert(shifted.end(), good.begin(), good.end());
    const std::vector<std::vector<uint8_t>> requests = {
        Request(0x02),                                       // another message type
        std::vector<uint8_t>(kMagic.begin(), kMagic.end()),  // the magic alone
        shifted,                                             // the magic not at the start
    };
    PlainSocket s;
    for (const auto& request : requests) s.SendTo(request, "255.255.255.255");
    EXPECT_TRUE(s.Collect(300).empty());
}

TEST_F(CamsimDiscovery, QuietCamerasAndFaultsShapeTheAnswers) {
    cameras_[0]->Silence(0);
    Fault twice;
    twice.action = Fault::Action::kDuplicate;
    twice.discovery = true;
    cameras_[1]->AddFault(twice);
    Fault late;
    late.action = Fault::Action::kDelay;
    late.delayMs = 400;
    late.discovery = true;
    cameras_[2]->AddFault(late);

    PlainSocket s;
    s.SendTo(Request(), "255.255.255.255");
    // The 250 ms window closes before camera 2's 400 ms delay, so it holds only camera 1's two
    // copies. The next 500 ms window catches the delayed reply.
    const auto early = s.Collect(250);
    ASSERT_EQ(early.size(), 2u) << "camera 1 twice, camera 0 not at all, camera 2 later";
    EXPECT_EQ(early[0].bytes[27], 0xA1);
    EXPECT_EQ(early[1].bytes[27], 0xA1);
    const auto later = s.Collect(500);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].bytes[27], 0xA2);
    // The silenced camera still logs the request, with the outcome kIgnored.
    EXPECT_EQ(cameras_[0]->Log().at(0).outcome, LogEntry::Outcome::kIgnored);

    cameras_[0]->Revive();
    s.SendTo(Request(), "127.0.0.10");
    EXPECT_EQ(s.Collect(300).size(), 1u) << "a revived camera answers again";
}

// The command starts its cameras on consecutive addresses, refuses to run outside a test namespace,
// and stops on SIGTERM.
TEST(CamsimCommand, StartsTheCamerasItIsAskedFor) {
    // Exit status 1 when TESSARU_NETNS is removed from the environment, and 2 for an unknown
    // option.
    EXPECT_EQ(test::RunCommand("env -u TESSARU_NETNS " CAMSIM_COMMAND " --count 1 >/dev/null 2>&1"), 1);
    EXPECT_EQ(test::RunCommand(CAMSIM_COMMAND " --bogus >/dev/null 2>&1"), 2);

    // The process id in the name keeps concurrent runs from seeing each other's ready file.
    const std::string ready = "/tmp/camsim-ready-" + std::to_string(getpid());
    unlink(ready.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(CAMSIM_COMMAND, CAMSIM_COMMAND, "--models", "5800,9685", "--count", "3", "--address", "127.0.2.1",
              "--ready-file", ready.c_str(), "--seconds", "30", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the parent's exit handlers that the forked
        // child shares.
        _exit(127);
    }
    // Waits up to 100 × 50 ms, five seconds, for the ready file.
    for (int i = 0; i < 100 && access(ready.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "camsim did not start";

    PlainSocket s;
    s.SendTo(Request(), "255.255.255.255");
    auto replies = s.Collect(300);
    ASSERT_EQ(replies.size(), 3u);
    std::vector<int> hosts;
    for (const Reply& r : replies) {
        // Camera n's last MAC byte equals the last byte of its address.
        EXPECT_EQ(r.bytes[27], r.bytes[31]) << "camera n has MAC ...-0n at 127.0.2.n";
        hosts.push_back(r.bytes[31]);
    }
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<int>{1, 2, 3}));
    test::TftpProbe probe("127.0.2.2");
    // The second camera takes the second model, so the two-byte big-endian register answer should
    // read 9685.
    const auto model = probe.Read("getreg?page=3;reg=98;").data;
    ASSERT_EQ(model.size(), 2u);
    EXPECT_EQ(model[0] << 8 | model[1], 9685) << "the models are used in turn";

    // SIGTERM should end the command with status 0; waitpid reaps the child before the check.
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(ready.c_str());
}

}  // namespace
}  // namespace tessaru::camsim
