// Register replies that are too short or too long, from a scripted TFTP peer over real sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "network/Gidtftpclient.h"
#include "stream_callbacks.h"
#include "tests/network/ScriptedTftpPeer.h"

namespace {

using tessaru::test::BlksizeOack;
using tessaru::test::BlockOf;
using tessaru::test::Bytes;
using tessaru::test::DataPacket;
using tessaru::test::ErrorCodesIn;
using tessaru::test::OpcodeOf;
using tessaru::test::ScriptedTftpPeer;

// The TFTP opcode of an acknowledgement.
constexpr int kAck = 4;

// Points every pool member at the scripted peer's port; the 300 ms timeout keeps failing cases
// short, and ends counts transfer end events.
class TextClient : public TolvikClientInherit1 {
public:
    explicit TextClient(const ScriptedTftpPeer& peer) : TolvikClientInherit1(1) {
        binaryRegisters = false;
        SetTimeout(300);
        for (unsigned i = 0; i < Pool().Count(); ++i) Pool().Member(static_cast<int>(i))->SetPort(peer.Port());
    }
    void OnTransferEnd(bool) override { ++ends; }
    int ends = 0;
};

// Block numbers of the acknowledgements the client sent, in order; block 0 answers the option
// acknowledgement.
std::vector<int> AcksOf(const std::vector<Bytes>& received) {
    std::vector<int> acks;
    for (const Bytes& packet : received)
        if (OpcodeOf(packet) == kAck) acks.push_back(BlockOf(packet));
    return acks;
}

// The read's value or its exception text as one string, so each case compares a single expected
// outcome.
std::string ReadError(TextClient& client) {
    try {
        return "read " + std::to_string(client.GetRegister(122));
    } catch (const GIdException& e) {
        return e.what();
    }
}

TEST(RegisterReplyOverSockets, ShortAndLongRepliesAreTransportErrors) {
    InstallDoublingStreamCallbacks();
    struct Case {
        const char* what;
        std::vector<Bytes> data;  // DATA packets after the option acknowledgement
        std::string error;
        std::vector<int> acks;
        std::vector<int> told;  // the code of the ERROR that gives the camera up, if the client sends one
    };
    // In the last case 0x16, 0xA8 is 22 * 256 + 168 = 5800, and the bytes after it are ignored.
    const Case cases[] = {
        {"empty reply", {DataPacket(1, "")}, "register reply is too short", {0, 1}, {}},
        {"one byte", {DataPacket(1, "\x01")}, "register reply is too short", {0, 1}, {}},
        // The second block is neither acknowledged nor stored, and the camera stops sending.
        {"two blocks",
         {DataPacket(1, Bytes(1450, '\x01')), DataPacket(2, "xyz")},
         "register reply is longer than one block",
         {0, 1},
         {0}},
        {"value and more", {DataPacket(1, "\x16\xA8rest")}, "read 5800", {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTftpPeer peer;
        TextClient client(peer);
        // The script takes the request, answers with the 1450 block size option, waits up to 1000
        // ms for acknowledgement 0, sends the case's DATA packets, then collects what the client
        // still sends.
        peer.Start([&c](ScriptedTftpPeer& p) {
            p.ReceiveRequest();
            p.SendFromListenPort(BlksizeOack(1450));
            p.ReceiveOnListenPort(1000);
            for (const Bytes& data : c.data) p.SendFromListenPort(data);
            p.Drain();
        });
        EXPECT_EQ(ReadError(client), c.error);
        peer.Join();
        // Exactly one end event, whether the read succeeded or failed.
        EXPECT_EQ(client.ends, 1);
        EXPECT_EQ(AcksOf(peer.received), c.acks);
        EXPECT_EQ(ErrorCodesIn(peer.received), c.told);
        ASSERT_FALSE(peer.received.empty());
        // A read request (opcode 1) naming page 0 and register 122, netascii mode and a 1450 block
        // size option; the length is given because the bytes contain NULs.
        EXPECT_EQ(peer.received[0], Bytes("\0\1getreg?page=0;reg=122;\0netascii\0blksize\0"
                                          "1450\0",
                                          47));
    }
}

}  // namespace
