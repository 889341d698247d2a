// The pool and the register protocol, through a fake camera in place of the TFTP clients.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "fake_camera.h"
#include "network/Gidbase.h"
#include "stream_callbacks.h"

namespace {

// A client whose register form and block size a test can set, and which records its transfer events.
class ProbeClient : public TolvikClientBase {
public:
    // Pool members come from the fake camera's factory, so each transfer is recorded in camera.log
    // instead of crossing a socket; count is the pool size asked for.
    explicit ProbeClient(FakeCamera& camera, unsigned count = kDefaultPoolCount)
        : TolvikClientBase(1, count, camera.Factory()) {}
    void UseTextRegisters() { binaryRegisters = false; }
    // The client's own block size, which the pool members receive when the host changes.
    void SetClientBlockSize(unsigned n) { blockSize = n; }

    // Each transfer hook appends one line such as "begin up" or "work down 1 2", so a test can
    // compare the whole event order at once.
    void OnTransferBegin(bool upload) override { events.push_back(Dir("begin", upload)); }
    void OnTransferConnected(bool upload) override { events.push_back(Dir("connected", upload)); }
    void OnTransferWork(bool upload, int block, unsigned bytes) override {
        events.push_back(Dir("work", upload) + " " + std::to_string(block) + " " + std::to_string(bytes));
    }
    void OnTransferEnd(bool upload) override { events.push_back(Dir("end", upload)); }
    void OnDataPacket(int block, int size) override {
        events.push_back("packet " + std::to_string(block) + " " + std::to_string(size));
    }

    std::vector<std::string> events;

private:
    static std::string Dir(const char* what, bool upload) { return std::string(what) + (upload ? " up" : " down"); }
};

// A 256-byte request whose first bytes are given and whose rest is zero.
std::string Request(std::initializer_list<int> head) {
    // Bytes past the given head stay zero, e.g. Request({5, 0x12, 0x34}) is register 5 with value
    // 0x1234 followed by 253 zeros.
    std::string bytes(TolvikClientBase::kRequestLength, '\0');
    size_t i = 0;
    for (int b : head) bytes[i++] = static_cast<char>(b);
    return bytes;
}

class RegisterProtocol : public testing::Test {
protected:
    void SetUp() override { InstallDoublingStreamCallbacks(); }

    // The pool member that carried each logged transfer, in order.
    std::vector<unsigned> Members() const {
        std::vector<unsigned> used;
        for (const auto& t : camera.log) used.push_back(t.member);
        return used;
    }

    FakeCamera camera;
};

TEST_F(RegisterProtocol, PoolMembersAreSetUpInOrder) {
    ProbeClient client(camera);
    // A client makes four pool members by default, and each is given the same five settings in
    // this order.
    ASSERT_EQ(camera.members.size(), 4u);
    const std::vector<std::string> expected = {"blockSize 1450", "timeout 500", "retries 3", "host 127.0.0.1",
                                               "port 69"};
    for (const auto& member : camera.members) EXPECT_EQ(member.settings, expected);
    EXPECT_STREQ(client.GetHost(), "127.0.0.1");
    EXPECT_EQ(client.Pool().GetTimeout(), 500u);
    EXPECT_EQ(client.Pool().GetRetries(), 3u);
}

TEST_F(RegisterProtocol, TransfersGoRoundRobinAndAFailureKeepsTheIndexAdvanced) {
    struct Case {
        unsigned requested;
        std::vector<unsigned> members;
    };
    // The index moves on before each transfer, so a pool of four starts at member 1 and wraps to 0
    // after member 3, and a pool of two alternates 1, 0, 1.
    const Case cases[] = {
        {4, {1, 2, 3, 0, 1, 2}},
        {1, {0, 0, 0}},
        {0, {0, 0}},  // a pool asked for no member has one
        {2, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        FakeCamera fake;
        ProbeClient client(fake, c.requested);
        EXPECT_EQ(client.Pool().Count(), c.requested == 0 ? 1u : c.requested);
        GMemoryStream into;
        for (size_t i = 0; i < c.members.size(); ++i) client.Pool().Get("file", &into);
        std::vector<unsigned> used;
        for (const auto& t : fake.log) used.push_back(t.member);
        EXPECT_EQ(used, c.members) << "pool of " << c.requested;
    }

    // The fake fails the second transfer with a timeout: "a" goes through member 1, "b" fails on
    // member 2 and is not logged.
    camera.timeoutAt = 1;
    ProbeClient client(camera);
    GMemoryStream into;
    client.Pool().Get("a", &into);
    EXPECT_THROW(client.Pool().Get("b", &into), GIdETimeout);
    // The index stays on the member of the failed transfer, so "c" goes to member 3 rather than
    // retrying member 2.
    EXPECT_EQ(client.Pool().Index(), 2u);
    client.Pool().Get("c", &into);
    EXPECT_EQ(Members(), (std::vector<unsigned>{1, 3}));
}

TEST_F(RegisterProtocol, PoolSettingsReachEveryMember) {
    ProbeClient client(camera);
    // Settings from construction are cleared so that only the calls below show up.
    for (auto& member : camera.members) member.settings.clear();

    client.SetTimeout(1000);
    EXPECT_EQ(client.Pool().GetTimeout(), 1000u);
    client.SetHost("127.0.0.1");  // the address already set: nothing is touched
    for (const auto& member : camera.members) EXPECT_EQ(member.settings, std::vector<std::string>{"timeout 1000"});

    // A new address first gives every member the client's own block size.
    client.SetClientBlockSize(2904);
    client.SetHost("10.9.8.7");
    for (const auto& member : camera.members)
        EXPECT_EQ(member.settings, (std::vector<std::string>{"timeout 1000", "blockSize 2904", "host 10.9.8.7"}));
    EXPECT_STREQ(client.GetHost(), "10.9.8.7");
}

TEST_F(RegisterProtocol, BinaryFormWritesAndReadsWholeRequests) {
    ProbeClient client(camera);
    // Each binary write is one 256-byte reg_set upload of register, high byte and low byte;
    // SetPage(3) is register 127 with value 3.
    client.SetRegister(5, 0x1234);
    client.SetPage(3);
    client.SetPage(3);  // sent again although the page does not change
    client.SetRegister(78, 0);
    client.SetPage(2);
    client.SetRegister(78, 0);
    // The reply 0x01, 0x2C reads big-endian as 1 * 256 + 44 = 300; the two bytes after it are
    // ignored.
    camera.reply = [](const std::string& name) -> std::optional<std::string> {
        if (name == "reg_get") return std::string("\x01\x2C\x7F\x7F", 4);  // 300, and more bytes after it
        return std::nullopt;
    };
    // A read is a reg_sset upload naming register 122, then a reg_get download with nothing
    // uploaded.
    EXPECT_EQ(client.GetRegister(122), 300);

    const std::vector<FakeCamera::Transfer> expected = {
        {1, true, "reg_set", Request({5, 0x12, 0x34})},
        {2, true, "reg_set", Request({127, 0, 3})},
        {3, true, "reg_set", Request({127, 0, 3})},
        {0, true, "reg_set", Request({78, 0, 1})},  // page 3 register 78 never receives 0
        {1, true, "reg_set", Request({127, 0, 2})},
        {2, true, "reg_set", Request({78, 0, 0})},
        {3, true, "reg_sset", Request({122})},
        {0, false, "reg_get", ""},
    };
    ASSERT_EQ(camera.log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(camera.log[i].member, expected[i].member);
        EXPECT_EQ(camera.log[i].upload, expected[i].upload);
        EXPECT_EQ(camera.log[i].name, expected[i].name);
        EXPECT_EQ(camera.log[i].content, expected[i].content);
    }
    EXPECT_EQ(client.GetPage(), 2);
}

TEST_F(RegisterProtocol, TextFormNamesThePageInEveryRequest) {
    ProbeClient client(camera);
    client.UseTextRegisters();
    // The fake's register 122 on page 3 holds the value the read must return.
    camera.registers[3][122] = 5805;

    client.SetPage(3);  // sends nothing
    EXPECT_EQ(client.GetPage(), 3);
    EXPECT_EQ(client.GetRegister(122), 5805);
    client.SetRegister(78, 0);
    client.SetRegister(127, 9);  // the page register is never sent in this form
    // The write to register 127 became the client's page, as the next request's page=9 shows.
    EXPECT_EQ(client.GetPage(), 9);
    client.SetRegister(78, 0);
    client.SetPage(0);
    client.SetRegister(200, 65535);

    // Four requests for seven calls: the two page selections and the register 127 write send
    // nothing, and register 78 on page 3 again goes out as 1.
    EXPECT_EQ(camera.Names(),
              (std::vector<std::string>{"getreg?page=3;reg=122;", "setreg?page=3;reg=78;val=1;",
                                        "setreg?page=9;reg=78;val=0;", "setreg?page=0;reg=200;val=65535;"}));
    // Text requests are downloads, whether they read or write.
    for (const auto& t : camera.log) EXPECT_FALSE(t.upload) << t.name;
}

TEST_F(RegisterProtocol, ValueAboveSixteenBitsIsRefusedBeforeAnythingIsSent) {
    for (bool text : {false, true}) {
        FakeCamera fake;
        ProbeClient client(fake);
        if (text) client.UseTextRegisters();
        client.SetPage(1);
        // The log is cleared after selecting page 1, so the binary form's page write does not
        // count against the check below.
        fake.log.clear();
        for (unsigned value : {65536u, 70000u, 0xFFFFFFFFu}) {
            try {
                client.SetRegister(5, value);
                ADD_FAILURE() << value << " was taken";
            } catch (const ETLParameterOutOfRange& e) {
                EXPECT_STREQ(e.what(), "register value must be less then 65536");
            }
        }
        // The page is stored before its register is written, so a refused page stays selected.
        EXPECT_THROW(client.SetPage(70000), ETLParameterOutOfRange);
        EXPECT_EQ(client.GetPage(), 70000);
        EXPECT_TRUE(fake.log.empty()) << (text ? "text" : "binary");
        // After the refused page, selecting page 1 again lets 65535, the largest accepted value,
        // reach the fake's register.
        client.SetPage(1);
        client.SetRegister(5, 65535);
        EXPECT_EQ(fake.registers[1][5], 65535) << (text ? "text" : "binary");
    }
}

TEST_F(RegisterProtocol, AFailedTransferKeepsTheSelectedPage) {
    // The fake's first transfer times out before it connects.
    camera.timeoutAt = 0;
    ProbeClient client(camera);
    EXPECT_THROW(client.SetPage(4), GIdETimeout);
    EXPECT_EQ(client.GetPage(), 4);
    // The failed connection gives begin and end but no connected event: the end is raised even
    // when the transfer fails.
    EXPECT_EQ(client.events, (std::vector<std::string>{"begin up", "end up"}));
}

// A reply of fewer than two bytes is a transport error the callers retry, never a value made of stale bytes.
TEST_F(RegisterProtocol, ShortReplyIsATransportError) {
    for (bool text : {false, true}) {
        for (const std::string& reply : {std::string(), std::string("\x01", 1)}) {
            FakeCamera fake;
            fake.reply = [&](const std::string& name) -> std::optional<std::string> {
                // rfind from position 0 matches only at the start, so the short reply answers
                // reg_get and every getreg request.
                return name == "reg_get" || name.rfind("getreg", 0) == 0 ? std::optional(reply) : std::nullopt;
            };
            ProbeClient client(fake);
            if (text) client.UseTextRegisters();
            SCOPED_TRACE(testing::Message() << (text ? "text" : "binary") << ", " << reply.size() << " bytes");
            try {
                const int value = client.GetRegister(7);
                ADD_FAILURE() << "read " << value;
            } catch (const GIdException& e) {
                EXPECT_STREQ(e.what(), "register reply is too short");
            }
        }
    }
}

TEST_F(RegisterProtocol, ReplyOfMoreThanOneBlockIsRefusedAtItsSecondBlock) {
    // 1451 bytes make one full 1450-byte block plus a second block of one byte; the first two
    // bytes are 300 in big-endian.
    std::string reply(1451, '\x55');
    reply[0] = 0x01;
    reply[1] = 0x2C;
    camera.reply = [&](const std::string&) -> std::optional<std::string> { return reply; };
    ProbeClient client(camera);
    client.UseTextRegisters();
    try {
        client.GetRegister(1);
        ADD_FAILURE() << "a two-block reply was read";
    } catch (const GIdException& e) {
        EXPECT_STREQ(e.what(), "register reply is longer than one block");
    }
    // The first block arrives as a 1454-byte packet, 1450 data bytes plus the 4-byte TFTP header,
    // and no second packet is reported.
    EXPECT_EQ(client.events, (std::vector<std::string>{"begin down", "connected down", "packet 1 1454",
                                                       "work down 1 1450", "end down"}));

    // In the text form a write is also a read request, so its reply meets the same one-block
    // limit.
    EXPECT_THROW(client.SetRegister(1, 1), GIdException);  // a write's reply is held to one block too

    // Exactly one full block, closed by an empty one, is one block.
    reply.resize(1450);
    EXPECT_EQ(client.GetRegister(1), 300);

    // Transfers that are not register replies may be as long as they are.
    reply.resize(5000);
    GMemoryStream picture;
    // With 5000 bytes the picture spans four blocks and is stored whole.
    client.Pool().Get("image?x", &picture);
    EXPECT_EQ(picture.Size(), 5000u);
}

TEST_F(RegisterProtocol, EveryTransferEventReachesTheClient) {
    ProbeClient client(camera);
    camera.registers[0][9] = 7;
    EXPECT_EQ(client.GetRegister(9), 7);
    // A binary read: the reg_sset upload fits one 256-byte block, and the reply is one 6-byte
    // packet, 2 value bytes plus the 4-byte header.
    EXPECT_EQ(client.events,
              (std::vector<std::string>{"begin up", "connected up", "work up 1 256", "end up", "begin down",
                                        "connected down", "packet 1 6", "work down 1 2", "end down"}));
}

TEST_F(RegisterProtocol, WithoutStreamCallbacksARegisterAccessFailsAndSendsNothing) {
    ProbeClient client(camera);
    // Without the callbacks the request stream cannot be allocated, so both calls throw before any
    // transfer.
    RemoveStreamCallbacks();
    EXPECT_THROW(client.SetRegister(1, 1), std::bad_alloc);
    EXPECT_THROW(client.GetRegister(1), std::bad_alloc);
    // The callbacks are process-wide, so they are put back before anything else runs; the empty
    // log shows nothing was sent.
    InstallDoublingStreamCallbacks();
    EXPECT_TRUE(camera.log.empty());
}

}  // namespace
