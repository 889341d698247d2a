// The TFTP client against a scripted peer on loopback: the download and upload rules, their limits and faults.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "tests/network/TftpTestSupport.h"

namespace tessaru::test {
namespace {

constexpr char kPrefix[] = "PRE";  // bytes before the download's start that nothing may touch

struct Step {
    enum Kind { kSend, kFromStranger, kFromOtherPort, kPause } kind;
    Bytes packet;
    int ms = 0;
};

Step S(const Bytes& packet) { return {Step::kSend, packet}; }
Step Stranger(const Bytes& packet) { return {Step::kFromStranger, packet}; }
Step OtherPort(const Bytes& packet) { return {Step::kFromOtherPort, packet}; }
Step Pause(int ms) { return {Step::kPause, {}, ms}; }

// Answers the request by playing the steps, then logs what still comes.
ScriptedTftpPeer::Script Play(std::vector<Step> steps) {
    return [steps = std::move(steps)](ScriptedTftpPeer& peer) {
        if (!peer.ReceiveRequest()) return;
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::kSend:
                    peer.Send(step.packet);
                    break;
                case Step::kFromStranger:
                    peer.SendFromOtherAddress("127.0.0.2", step.packet);
                    break;
                case Step::kFromOtherPort:
                    peer.SendFromOtherAddress("127.0.0.1", step.packet);
                    break;
                case Step::kPause:
                    peer.Pause(step.ms);
                    break;
            }
        }
        peer.Drain();
    };
}

struct DownloadCase {
    const char* name;
    unsigned blockSize;
    std::vector<Step> steps;
    const char* error;  // empty: success
    Bytes data;         // what follows the prefix afterwards; '?' marks a byte of a hole, whose value is undefined
    std::vector<int> told{};  // the code of the ERROR that gives the peer up, if the client sends one
    uint32_t maxCycles = 4096;
};

Bytes Full(unsigned blockSize, unsigned seed) { return Pattern(blockSize, seed); }

std::vector<DownloadCase> DownloadCases() {
    const Bytes a = Full(8, 1), b = Full(8, 2), c = Full(8, 3);
    const Bytes A = Full(1450, 1), B = Full(1450, 2), C = Pattern(100, 3);
    std::vector<Step> eightCopies{S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, a)), S(DataPacket(3, a)),
                                  S(DataPacket(4, a))};
    for (int i = 0; i < 8; ++i) eightCopies.push_back(S(DataPacket(5, b)));
    std::vector<Step> nineCopies = eightCopies;
    nineCopies.push_back(S(DataPacket(5, b)));
    eightCopies.push_back(S(DataPacket(6, "end")));
    return {
        {"InOrder", 8, {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, "bb"))}, "", a + "bb"},
        {"EmptyFile", 8, {S(BlksizeOack(8)), S(DataPacket(1, ""))}, "", ""},
        {"Reordered2_1_3",
         1450,
         {S(BlksizeOack(1450)), S(DataPacket(2, B)), S(DataPacket(1, A)), S(DataPacket(3, C))},
         "",
         A + B + C},
        {"OackTakesBlockSize", 512, {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, "x"))}, "", a + "x"},
        {"TwoDataBeforeOackIgnored",
         8,
         {S(DataPacket(1, c)), S(DataPacket(1, c)), S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, ""))},
         "",
         a},
        {"ThirdDataBeforeOack",
         8,
         {S(DataPacket(1, c)), S(DataPacket(1, c)), S(DataPacket(1, c)), S(BlksizeOack(8))},
         "Get: connection limit is up",
         "",
         {8}},
        {"NoOackAtAll", 8, {}, "timeout", ""},
        {"ErrorOnConnect", 8, {S(ErrorPacket(2, "denied"))}, "Error From Destination On GetConnect, code: 2", ""},
        {"UnknownOnConnect",
         8,
         {S(Bytes("\0\xc8\0\0", 4))},
         "Destination host send unknown command on GetConnect, Command: -56",
         "",
         {4}},
        {"AckOnConnect",
         8,
         {S(AckPacket(0))},
         "Destination host send unknown command on GetConnect, Command: 4",
         "",
         {4}},
        {"ErrorInTransfer",
         8,
         {S(BlksizeOack(8)), S(DataPacket(1, a)), S(ErrorPacket(1, "gone"))},
         "Error From Destination On GetReal, code: 1",
         a},
        {"ShortError", 8, {S(BlksizeOack(8)), S(Bytes("\0\5\1", 3))}, "Error From Destination On GetReal, code: 0", ""},
        {"ErrorCode384",
         8,
         {S(BlksizeOack(8)), S(Bytes("\0\5\1\x80", 4))},
         "Error From Destination On GetReal, code: 384",
         ""},
        {"AckInTransfer", 8, {S(BlksizeOack(8)), S(AckPacket(1))}, "Opcode is bad on GetReal, code: 4", "", {4}},
        {"TooShort", 8, {S(BlksizeOack(8)), S(Bytes("\0\3", 2))}, "Line size is too small", "", {4}},
        {"DataWithoutBlock", 8, {S(BlksizeOack(8)), S(Bytes("\0\3\0", 3))}, "data packet is corrupt", "", {4}},
        {"EightCopiesAccepted", 8, eightCopies, "", a + a + a + a + b + "end"},
        {"NinthCopy", 8, nineCopies, "Error many same packets, packet: 5", a + a + a + a + b, {0}},
        {"GapBeforeShortBlock",
         8,
         {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(3, "c"))},
         "some packets are absent",
         a + Bytes(8, '?') + "c",
         {0}},
        // A block beyond the short one: every number from 1 came, yet the file has a hole.
        {"BlockBeyondShortBlock",
         8,
         {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(3, c)), S(DataPacket(2, "b"))},
         "some packets are absent",
         a + "b" + Bytes(7, '?') + c,
         {0}},
        {"BlockZeroNotStored",
         8,
         {S(BlksizeOack(8)), S(DataPacket(0, c)), S(DataPacket(1, a)), S(DataPacket(2, ""))},
         "some packets are absent",
         a,
         {0}},
        {"BlockBeyondCycleLimitNotStored",
         16380,
         {S(BlksizeOack(16380)), S(DataPacket(60000, "x"))},
         "some packets are absent",
         "",
         {0}},
        {"DownloadSizeCapped",
         16380,
         {S(BlksizeOack(16380)), S(DataPacket(4096, "x"))},
         "download is too large",
         "",
         {3}},
        // A payload longer than the block size would spill over the next block: block 2 would lose 4 bytes.
        {"OversizedPayload",
         8,
         {S(BlksizeOack(8)), S(DataPacket(2, b)), S(DataPacket(1, a + "ZZZZ")), S(DataPacket(3, "c"))},
         "data packet is corrupt",
         Bytes(8, '?') + b,
         {4}},
        // The short copy of a block that came full would leave the full copy's tail behind the file's end.
        {"ShortCopyOfFullBlock",
         8,
         {S(BlksizeOack(8)), S(DataPacket(2, b)), S(DataPacket(1, a)), S(DataPacket(2, "c"))},
         "data packet is corrupt",
         a + b,
         {4}},
        // Blocks already placed with one block size cannot take a later one: block 3 would land on block 2.
        {"BlockSizeChangedAfterData",
         8,
         {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, b)), S(BlksizeOack(4)), S(DataPacket(3, "c"))},
         "block size is unknown",
         a + b,
         {8}},
        {"OackRepeatedBeforeData",
         8,
         {S(BlksizeOack(4)), S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, "b"))},
         "",
         a + "b"},
        {"CyclesUsedUp",
         8,
         {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, a)), S(DataPacket(3, a)), S(DataPacket(4, a))},
         "cycles out of range",
         a + a + a + a,
         {0},
         4},
        {"LastPacketInLastCycle",
         8,
         {S(BlksizeOack(8)), S(DataPacket(1, a)), S(DataPacket(2, a)), S(DataPacket(3, a)), S(DataPacket(4, "z"))},
         "",
         a + a + a + "z",
         {},
         4},
        // Neither an empty datagram nor one too long for the buffer ends the wait for the answer when a stranger sends
        // it.
        {"StrangersUnreadableDatagramsBeforeOack",
         8,
         {Stranger(""), Stranger(Bytes(20000, 'x')), S(BlksizeOack(8)), S(DataPacket(1, "x"))},
         "",
         "x"},
        {"StrangersNeverCount",
         8,
         {Stranger(BlksizeOack(8)), Stranger(ErrorPacket(1, "x")), S(BlksizeOack(8)), OtherPort(ErrorPacket(1, "x")),
          Stranger(DataPacket(1, c)), S(DataPacket(1, a)), OtherPort(DataPacket(2, "")), Stranger(ErrorPacket(1, "x")),
          S(DataPacket(2, "b"))},
         "",
         a + "b"},
    };
}

class Download : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Download, Outcome) {
    const DownloadCase& test = GetParam();
    ScriptedTftpPeer peer;
    GIdTFTPClient client;
    AimAt(client, peer, test.blockSize);
    client.maxCycles = test.maxCycles;
    GMemoryStream destination;
    destination.WriteString(kPrefix);
    peer.Start(Play(test.steps));
    EXPECT_EQ(ErrorOf([&] { client.Get("f", destination); }), test.error);
    peer.Join();
    const std::string result = BytesOf(destination);
    ASSERT_EQ(result.substr(0, 3), kPrefix) << "bytes before the start were touched";
    ASSERT_EQ(result.size() - 3, test.data.size());
    std::string seen = result.substr(3);
    for (size_t i = 0; i < seen.size(); ++i)
        if (test.data[i] == '?') seen[i] = '?';
    EXPECT_EQ(seen, test.data);
    EXPECT_EQ(ErrorCodesIn(peer.receivedOnTransferPort), test.told) << "ERROR packets the peer got";
}

INSTANTIATE_TEST_SUITE_P(Scripted, Download, ::testing::ValuesIn(DownloadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

int CountAcks(const std::vector<Bytes>& received, int block) {
    int count = 0;
    for (const Bytes& packet : received) count += OpcodeOf(packet) == 4 && BlockOf(packet) == block;
    return count;
}

TEST(DownloadTimeouts, ThreeAreRetriedTheFourthFails) {
    for (const bool oneMore : {false, true}) {
        ScriptedTftpPeer peer;
        GIdTFTPClient client;
        AimAt(client, peer, 8);
        client.receiveTimeout = timeval{0, 300000};  // time-outs at about 300, 600, 900 and 1200 ms
        GMemoryStream destination;
        peer.Start(Play({S(BlksizeOack(8)), Pause(oneMore ? 1600 : 1050), S(DataPacket(1, "late"))}));
        EXPECT_EQ(ErrorOf([&] { client.Get("f", destination); }), oneMore ? "timeout" : "");
        peer.Join();
        EXPECT_EQ(CountAcks(peer.received, 0), 4) << "ACK 0 and three repeats";
    }
}

// Only time-outs in a row end a download: single ones between good blocks, more of them than retries, do not add up.
TEST(DownloadTimeouts, ScatteredSingleOnesDoNotAddUp) {
    ScriptedTftpPeer peer;
    GIdTFTPClient client;
    AimAt(client, peer, 8);
    client.receiveTimeout = timeval{0, 80000};  // each 120 ms gap holds one time-out
    constexpr uint16_t kGaps = 5;
    std::vector<Step> steps{S(BlksizeOack(8))};
    Bytes content;
    for (uint16_t block = 1; block <= kGaps; ++block) {
        content += Pattern(8, block);
        steps.push_back(Pause(120));
        steps.push_back(S(DataPacket(block, content.substr(content.size() - 8))));
    }
    steps.push_back(S(DataPacket(kGaps + 1, "end")));
    GMemoryStream destination;
    peer.Start(Play(steps));
    EXPECT_EQ(ErrorOf([&] { client.Get("f", destination); }), "");
    peer.Join();
    EXPECT_EQ(BytesOf(destination), content + "end");
    int repeatedAcks = 0;
    for (int block = 0; block < kGaps; ++block) repeatedAcks += CountAcks(peer.received, block) - 1;
    EXPECT_GT(repeatedAcks, 3) << "fewer time-outs than retries prove nothing";
}

TEST(Request, BytesOfReadAndWriteRequests) {
    ScriptedTftpPeer peer;
    GIdTFTPClient client;
    AimAt(client, peer, 1450);
    client.receiveTimeout = timeval{0, 0};
    peer.Start([](ScriptedTftpPeer& p) {
        p.ReceiveRequest();
        p.ReceiveRequest();
        p.ReceiveRequest();
    });
    GMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { client.Get("abc", stream); }), "timeout") << "a request is never repeated";
    EXPECT_EQ(ErrorOf([&] { client.Get("", stream); }), "timeout");
    client.blockSize = 512;
    EXPECT_EQ(ErrorOf([&] { client.Put(stream, GString("j_set\0tail", 10)); }), "timeout");
    peer.Join();
    ASSERT_EQ(peer.received.size(), 3u);
    EXPECT_EQ(peer.received[0], Bytes("\0\1abc\0netascii\0blksize\0"
                                      "1450\0",
                                      28));
    EXPECT_EQ(peer.received[1], Bytes("\0\1\0netascii\0blksize\0"
                                      "1450\0",
                                      25));
    EXPECT_EQ(peer.received[2], Bytes("\0\2j_set\0netascii\0blksize\0"
                                      "512\0",
                                      29));
}

struct OptionCase {
    Bytes options;
    const char* error;
    uint32_t blockSize;
};

TEST(OptionAck, Parser) {
    const std::vector<OptionCase> cases{
        {Bytes("BLKSIZE\0"
               "1450\0",
               13),
         "", 1450},
        {Bytes("\0\0blksize\0"
               "8\0",
               12),
         "", 8},
        {Bytes("blksize\0"
               "65532\0",
               14),
         "", 65532},
        {Bytes("blksize\0"
               "0012\0tsize\0"
               "9\0",
               21),
         "", 12},
        {Bytes("tsize\0"
               "9\0blksize\0"
               "8\0",
               16),
         "blksize field is corrupt", 512},
        {Bytes("blks", 4), "blksize field is corrupt", 512},
        {Bytes("blksize\0"
               "0\0",
               10),
         "block size is unknown", 512},
        {Bytes("blksize\0"
               "70000\0",
               14),
         "block size is unknown", 512},
        {Bytes("blksize\0"
               "99999999999999999999999\0",
               32),
         "block size is unknown", 512},
        {Bytes("blksize\0\0", 9), "block size is unknown", 512},
        {Bytes("blksize\0x12\0", 12), "block size is unknown", 512},
    };
    for (const OptionCase& test : cases) {
        ScriptedTftpPeer peer;
        GIdTFTPClient client;
        AimAt(client, peer, 512);
        GMemoryStream destination;
        peer.Start(Play({S(OackPacket(test.options)), S(DataPacket(1, "x"))}));
        EXPECT_EQ(ErrorOf([&] { client.Get("f", destination); }), test.error) << "options " << test.options;
        EXPECT_EQ(client.blockSize, test.blockSize) << "options " << test.options;
    }
}

int LocalPortOf(const GIdTFTPClient& client) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(client.sock, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// A camera answers every request from its port 69, so one client object serves transfer after transfer.
TEST(ReusedClient, StaleDatagramsAtTransferStartAreIgnored) {
    ScriptedTftpPeer camera;
    GIdTFTPClient client;
    AimAt(client, camera, 8);
    camera.Start([](ScriptedTftpPeer& peer) {
        for (const char* content : {"first", "second"}) {
            peer.ReceiveRequest();
            peer.SendFromListenPort(BlksizeOack(8));
            peer.SendFromListenPort(DataPacket(1, content));
            peer.ReceiveOnListenPort(1000);                   // ACK 0
            peer.ReceiveOnListenPort(1000);                   // ACK 1
            peer.SendFromListenPort(DataPacket(1, content));  // a late duplicate, left queued
        }
    });
    for (const char* content : {"first", "second"}) {
        GMemoryStream destination;
        EXPECT_EQ(ErrorOf([&] { client.Get("f", destination); }), "");
        EXPECT_EQ(BytesOf(destination), content);
        usleep(50000);
    }
    camera.Join();
}

Bytes ContentOf(const Bytes& name) { return "value of " + name; }

// An answer from another port of the camera's address comes before the camera's own, twice, as a server repeats an
// unacknowledged answer. Where nothing listens, the read goes back to waiting and takes the camera's answer; where
// something silent listens, the stray takes the read it lands in. Either way the later reads are the camera's, and
// the camera sees one client port.
TEST(ReusedClient, StrayAnswerFromAnotherPortOfTheCamera) {
    struct Case {
        const char* what;
        bool strayPortListens;
        const char* firstError;
    } const cases[] = {{"nothing listens there", false, ""}, {"a silent port", true, "timeout"}};
    constexpr int kReads = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTftpPeer camera;
        GIdTFTPClient client;
        AimAt(client, camera, 1450);
        const size_t served = c.firstError[0] == '\0' ? kReads : kReads - 1;
        camera.Start([&c, served](ScriptedTftpPeer& peer) {
            peer.ServeReads(1450, ContentOf, served, [&c, &peer](int request) {
                if (request != 1) return;
                const std::vector<Bytes> stray{BlksizeOack(512), BlksizeOack(512)};
                if (!c.strayPortListens) {
                    peer.SendFromClosedPort("127.0.0.1", stray);
                    return;
                }
                for (const Bytes& packet : stray) peer.Send(packet);  // from the transfer port, which never answers
            });
        });
        std::vector<Bytes> expected;
        int clientPort = 0;
        for (int i = 1; i <= kReads; ++i) {
            const Bytes name = "f" + std::to_string(i);
            GMemoryStream destination;
            EXPECT_EQ(ErrorOf([&] { client.Get(name.c_str(), destination); }), i == 1 ? c.firstError : "")
                << "read " << i;
            if (i > 1 || c.firstError[0] == '\0') {
                EXPECT_EQ(BytesOf(destination), ContentOf(name)) << "read " << i;
                expected.push_back(name);
            }
            if (i == 1) clientPort = LocalPortOf(client);
            EXPECT_EQ(LocalPortOf(client), clientPort) << "the camera must keep seeing one client port";
        }
        camera.Join();
        EXPECT_EQ(camera.served, expected);
    }
}

// Whether the socket holds news of a datagram it sent that was not delivered, waiting up to waitMs for it.
bool NewsPending(int sock, int waitMs) {
    pollfd wait{sock, 0, 0};  // a delivery error shows as POLLERR, which needs no asking
    return poll(&wait, 1, waitMs) == 1 && (wait.revents & POLLERR) != 0;
}

// Sends one datagram from sock to a loopback port that was just closed; true once the socket holds the news that it
// was not delivered (on loopback the port unreachable message comes at once).
bool LeaveUndeliveredNews(int sock) {
    const int closing = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in closed{};
    closed.sin_family = AF_INET;
    closed.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof closed;
    const bool bound = closing >= 0 && bind(closing, reinterpret_cast<sockaddr*>(&closed), sizeof closed) == 0 &&
                       getsockname(closing, reinterpret_cast<sockaddr*>(&closed), &length) == 0;
    if (closing >= 0) close(closing);
    if (!bound) return false;
    if (sendto(sock, "x", 1, 0, reinterpret_cast<const sockaddr*>(&closed), sizeof closed) != 1) return false;
    return NewsPending(sock, 1000);
}

// Where the news of a datagram the client's socket sent elsewhere meets a download from the camera.
enum class NewsMoment {
    kBeforeRequest,       // left by a datagram to an earlier peer now gone: the request's send meets it
    kAwaitingFirstBlock,  // after the option acknowledgement was taken and acknowledged: a receive meets it
    kAcknowledging,       // as a block came: the send of its acknowledgement meets it
};

// A client that leaves such news on its own socket at one moment of its transfers while armed.
class NewsClient : public GIdTFTPClient {
public:
    NewsMoment moment = NewsMoment::kBeforeRequest;
    bool armed = false;
    bool newsLeft = false;  // whether the news was on the socket when the client went on

protected:
    void OnConnected(bool) override { LeaveNewsAt(NewsMoment::kAwaitingFirstBlock); }
    void OnDataPacket(int, int) override { LeaveNewsAt(NewsMoment::kAcknowledging); }

private:
    void LeaveNewsAt(NewsMoment now) {
        if (!armed || now != moment) return;
        armed = false;
        newsLeft = LeaveUndeliveredNews(sock);
    }
};

// A port unreachable message about a datagram the client sent to another destination is not its peer's: the
// download the camera serves meanwhile completes, however the news meets it, and the news is read, not left behind.
TEST(ReusedClient, UndeliveredDatagramToAnotherDestinationFailsNoTransfer) {
    struct Case {
        const char* what;
        NewsMoment moment;
    } const cases[] = {{"pending as the next download starts", NewsMoment::kBeforeRequest},
                       {"arriving while the first block is awaited", NewsMoment::kAwaitingFirstBlock},
                       {"arriving as a block is acknowledged", NewsMoment::kAcknowledging}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTftpPeer camera;
        NewsClient client;
        AimAt(client, camera, 1450);
        client.moment = c.moment;
        camera.Start([](ScriptedTftpPeer& peer) { peer.ServeReads(1450, ContentOf, 2); });
        // The first download connects the socket, from which on it hears of datagrams that were not delivered.
        for (const Bytes name : {"f1", "f2"}) {
            if (name == "f2" && c.moment == NewsMoment::kBeforeRequest)
                client.newsLeft = LeaveUndeliveredNews(client.sock);
            client.armed = name == "f2";
            GMemoryStream destination;
            EXPECT_EQ(ErrorOf([&] { client.Get(name.c_str(), destination); }), "") << name;
            EXPECT_EQ(BytesOf(destination), ContentOf(name)) << name;
        }
        camera.Join();
        EXPECT_TRUE(client.newsLeft) << "no news reached the socket: the case proves nothing";
        EXPECT_FALSE(NewsPending(client.sock, 0)) << "the download never met the news";
        EXPECT_EQ(camera.served, (std::vector<Bytes>{"f1", "f2"}));
        EXPECT_EQ(ErrorCodesIn(camera.received), std::vector<int>{}) << "the camera was told of a failure";
    }
}

// Acknowledges the uploaded blocks as a policy says; logs the payload of every DATA packet.
using AckPolicy = std::function<Bytes(int block, int copy)>;

struct UploadLog {
    std::vector<size_t> lengths;  // of every DATA packet, repeats included
    Bytes data;                   // last copy of each block, in block order
};

// beforeFirst runs between the request and the first answer.
ScriptedTftpPeer::Script ServeUpload(Bytes first, AckPolicy policy, UploadLog& log,
                                     std::function<void(ScriptedTftpPeer&)> beforeFirst = {}) {
    return [first = std::move(first), policy = std::move(policy), &log,
            beforeFirst = std::move(beforeFirst)](ScriptedTftpPeer& peer) {
        if (!peer.ReceiveRequest()) return;
        if (beforeFirst) beforeFirst(peer);
        peer.Send(first);
        std::map<int, int> copies;
        std::map<int, Bytes> blocks;
        while (const auto packet = peer.Receive(600)) {
            if (OpcodeOf(*packet) != 3) continue;
            const int block = BlockOf(*packet);
            log.lengths.push_back(packet->size() - 4);
            blocks[block] = packet->substr(4);
            const Bytes answer = policy(block, ++copies[block]);
            if (!answer.empty()) peer.Send(answer);
        }
        for (const auto& [block, payload] : blocks) log.data += payload;
    };
}

Bytes AckAll(int block, int) { return AckPacket(static_cast<uint16_t>(block)); }

struct UploadCase {
    const char* name;
    size_t size;
    Bytes first;
    AckPolicy policy;
    const char* error;
    std::vector<size_t> lengths;
    std::vector<int> told{};  // the code of the ERROR that gives the peer up, if the client sends one
    uint32_t blockSize = 1450;
};

std::vector<UploadCase> UploadCases() {
    return {
        {"MultipleOfBlockEndsEmpty", 2900, BlksizeOack(1450), AckAll, "", {1450, 1450, 0}},
        {"OneByteOver", 2901, BlksizeOack(1450), AckAll, "", {1450, 1450, 1}},
        {"EmptySource", 0, BlksizeOack(1450), AckAll, "", {0}},
        {"AckZeroConnectsWithoutOack", 600, AckPacket(0), AckAll, "", {512, 88}, {}, 512},
        {"LostAckOfFullBlockResends",
         2901,
         BlksizeOack(1450),
         [](int block, int copy) { return block == 2 && copy == 1 ? Bytes() : AckAll(block, copy); },
         "",
         {1450, 1450, 1450, 1}},
        {"LostAckOfLastBlockResends",
         2901,
         BlksizeOack(1450),
         [](int block, int copy) { return block == 3 && copy == 1 ? Bytes() : AckAll(block, copy); },
         "",
         {1450, 1450, 1, 1}},
        {"LastBlockNeverAcked",
         2901,
         BlksizeOack(1450),
         [](int block, int copy) { return block == 3 ? Bytes() : AckAll(block, copy); },
         "Ack Timeout",
         {1450, 1450, 1, 1, 1}},
        {"NoAckThreeSends",
         2901,
         BlksizeOack(1450),
         [](int, int) { return Bytes(); },
         "Ack Timeout",
         {1450, 1450, 1450}},
        {"WrongAckFourSends",
         2901,
         BlksizeOack(1450),
         [](int, int) { return AckPacket(0); },
         "Ack Timeout",
         {1450, 1450, 1450, 1450},
         {4}},
        // Nor one that meets each second block with an option acknowledgement: it would start over every time.
        {"OackAfterAnAcknowledgedBlock",
         2901,
         BlksizeOack(1450),
         [](int block, int copy) {
             return block == 1 ? AckAll(block, copy) : copy <= 20 ? BlksizeOack(1450) : Bytes();
         },
         "Ack Timeout",
         {1450, 1450, 1450, 1450, 1450},
         {4}},
        {"ErrorInTransfer",
         2901,
         BlksizeOack(1450),
         [](int block, int copy) { return block == 2 ? ErrorPacket(3, "full") : AckAll(block, copy); },
         "Error From Destination On PutReal, code: 3",
         {1450, 1450}},
        // After a block was acknowledged, an option acknowledgement naming another block size would move the blocks
        // still to come: it changes nothing.
        {"LateOackOfOtherSizeChangesNothing",
         2901,
         BlksizeOack(1450),
         [](int block, int copy) { return block == 2 && copy == 1 ? BlksizeOack(512) : AckAll(block, copy); },
         "",
         {1450, 1450, 1450, 1}},
        // A late option acknowledgement starts the data over at block 1 with its block size.
        {"LateOackRestarts",
         1000,
         BlksizeOack(1450),
         [](int block, int copy) { return block == 1 && copy == 1 ? BlksizeOack(512) : AckAll(block, copy); },
         "",
         {1000, 512, 488}},
        // A peer that answers every block with an option acknowledgement never ends the upload by itself.
        {"OackAfterEveryBlock",
         2901,
         BlksizeOack(1450),
         [](int, int copy) { return copy <= 20 ? BlksizeOack(1450) : Bytes(); },
         "Ack Timeout",
         {1450, 1450, 1450, 1450},
         {4}},
        {"ErrorOnConnect", 10, ErrorPacket(2, "no"), AckAll, "Error From Destination On PutConnect, code: 2", {}},
        {"DataOnConnectIsIgnored", 10, DataPacket(1, "x"), AckAll, "timeout", {}},
        {"BadOpcodeInTransfer",
         2901,
         BlksizeOack(1450),
         [](int, int) { return Bytes("\0\x09\0\0", 4); },
         "Opcode is bad on PutReal, code: 9",
         {1450},
         {4}},
    };
}

class Upload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(Upload, Outcome) {
    const UploadCase& test = GetParam();
    ScriptedTftpPeer peer;
    GIdTFTPClient client;
    AimAt(client, peer, test.blockSize);
    const Bytes content = Pattern(test.size, 9);
    GMemoryStream source;
    source.WriteString("skip");
    source.Write(content.data(), static_cast<unsigned>(content.size()));
    source.Seek(4);
    UploadLog log;
    peer.Start(ServeUpload(test.first, test.policy, log));
    EXPECT_EQ(ErrorOf([&] { client.Put(source, "j_set"); }), test.error);
    peer.Join();
    EXPECT_EQ(log.lengths, test.lengths);
    EXPECT_EQ(ErrorCodesIn(peer.receivedOnTransferPort), test.told) << "ERROR packets the peer got";
    if (test.error[0] == '\0') {
        EXPECT_EQ(log.data, content);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripted, Upload, ::testing::ValuesIn(UploadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The write request is first answered from a port of the server's address where nothing listens: the upload goes
// back to waiting and sends every block to the server's own answer.
TEST(Upload, AnswerFromAClosedPortGivesWayToTheServers) {
    ScriptedTftpPeer peer;
    GIdTFTPClient client;
    AimAt(client, peer, 1450);
    const Bytes content = Pattern(2901, 9);
    GMemoryStream source;
    source.Write(content.data(), static_cast<unsigned>(content.size()));
    source.Seek(0);
    UploadLog log;
    peer.Start(ServeUpload(AckPacket(0), AckAll, log,
                           [](ScriptedTftpPeer& p) { p.SendFromClosedPort("127.0.0.1", {BlksizeOack(512)}); }));
    EXPECT_EQ(ErrorOf([&] { client.Put(source, "j_set"); }), "");
    peer.Join();
    EXPECT_EQ(log.lengths, (std::vector<size_t>{1450, 1450, 1}));
    EXPECT_EQ(log.data, content);
}

TEST(Upload, StrangerCannotAnswerTheRequest) {
    ScriptedTftpPeer peer;
    GIdTFTPClient client;
    AimAt(client, peer, 1450);
    GMemoryStream source;
    source.WriteString("payload");
    source.Seek(0);
    UploadLog log;
    peer.Start([&log](ScriptedTftpPeer& p) {
        p.ReceiveRequest();
        p.SendFromOtherAddress("127.0.0.2", ErrorPacket(1, "x"));
        p.SendFromOtherAddress("127.0.0.2", AckPacket(0));
        p.Send(AckPacket(0));
        while (const auto packet = p.Receive(500)) {
            if (OpcodeOf(*packet) == 3) {
                log.data += packet->substr(4);
                p.SendFromOtherAddress("127.0.0.1", ErrorPacket(1, "x"));
                p.Send(AckPacket(static_cast<uint16_t>(BlockOf(*packet))));
            }
        }
    });
    EXPECT_EQ(ErrorOf([&] { client.Put(source, "f"); }), "");
    peer.Join();
    EXPECT_EQ(log.data, "payload");
}

}  // namespace
}  // namespace tessaru::test
