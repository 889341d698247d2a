// Forwarding of the transfer hooks to an owner object, in the order a transfer raises them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/network/TftpTestSupport.h"

namespace tessaru::test {
namespace {

// Turns each hook into one line of text: the direction is "up" for an upload and "down" for a
// download; DataPacket lines carry no direction, only the block and the size of the whole packet.
class Recorder {
public:
    void Begin(bool upload) { Log("begin", upload); }
    void Connected(bool upload) { Log("connected", upload); }
    void Work(bool upload, int block, int bytes) {
        Log("work", upload, " " + std::to_string(block) + " " + std::to_string(bytes));
    }
    void End(bool upload) { Log("end", upload); }
    // packetSize counts the 4-byte header too, so a 1450-byte payload shows as "packet 1 1454",
    // while Work reports payload bytes only.
    void DataPacket(int block, int packetSize) {
        events.push_back("packet " + std::to_string(block) + " " + std::to_string(packetSize));
    }

    std::vector<std::string> events;

private:
    void Log(const char* what, bool upload, const std::string& more = "") {
        events.push_back(std::string(what) + (upload ? " up" : " down") + more);
    }
};

// A forwarding client aimed at a scripted peer, its owner recording every event.
class Events : public ::testing::Test {
protected:
    // The owner pointer is set before any hook is bound, so each test can choose which member
    // pointers to bind.
    Events() {
        client.owner = &owner;
        AimAt(client, peer, 1450);
    }
    void BindAll() {
        client.onBegin = &Recorder::Begin;
        client.onConnected = &Recorder::Connected;
        client.onWork = &Recorder::Work;
        client.onEnd = &Recorder::End;
        client.onDataPacket = &Recorder::DataPacket;
    }

    ScriptedTftpPeer peer;
    GIdTFTPClientUse<Recorder> client;
    Recorder owner;
};

// Block 2 carries 100 bytes, fewer than the 1450 block size, so it ends the transfer. Each block
// raises its packet hook before its work hook, and the end hook follows the last one.
TEST_F(Events, DownloadRaisesEveryHookInOrder) {
    BindAll();
    peer.Start([](ScriptedTftpPeer& p) {
        p.ReceiveRequest();
        p.Send(BlksizeOack(1450));
        p.Send(DataPacket(1, Pattern(1450)));
        p.Send(DataPacket(2, Pattern(100)));
        p.Drain();
    });
    GMemoryStream destination;
    client.Get("f", destination);
    peer.Join();
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"begin down", "connected down", "packet 1 1454", "work down 1 1450",
                                        "packet 2 104", "work down 2 100", "end down"}));
}

// Only onWork is bound, so begin, connected, end and packet hooks leave no lines.
TEST_F(Events, OnlyWorkBoundReportsEachSendOfAnUpload) {
    client.onWork = &Recorder::Work;
    peer.Start([](ScriptedTftpPeer& p) {
        p.ReceiveRequest();
        p.Send(BlksizeOack(1450));
        bool dropped = false;
        while (const auto packet = p.Receive(600)) {
            const int block = BlockOf(*packet);
            // The first copy of block 2 gets no ACK. The client times out after 200 ms, well
            // inside the peer's 600 ms wait, and sends block 2 again, which is logged as a second
            // "work up 2 1450".
            if (block == 2 && !dropped) {
                dropped = true;  // block 2 goes out again
                continue;
            }
            p.Send(AckPacket(static_cast<uint16_t>(block)));
        }
    });
    // 2900 bytes is exactly 2 × 1450, so a third, empty block closes the upload: "work up 3 0".
    const Bytes content = Pattern(2900);
    GMemoryStream source;
    source.Write(content.data(), static_cast<unsigned>(content.size()));
    source.Seek(0);
    client.Put(source, "j_set");
    peer.Join();
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"work up 1 1450", "work up 2 1450", "work up 2 1450", "work up 3 0"}));
}

// The ERROR answers the request, so no connected hook fires. "returned" is never logged because
// Get throws, which shows that the end hook ran before the exception left Get.
TEST_F(Events, EndComesBeforeTheErrorReachesTheCaller) {
    BindAll();
    peer.Start([](ScriptedTftpPeer& p) {
        p.ReceiveRequest();
        p.Send(ErrorPacket(1, "File not found"));
    });
    GMemoryStream destination;
    EXPECT_EQ(ErrorOf([&] {
                  client.Get("f", destination);
                  owner.events.push_back("returned");
              }),
              "Error From Destination On GetConnect, code: 1");
    peer.Join();
    EXPECT_EQ(owner.events, (std::vector<std::string>{"begin down", "end down"}));
}

}  // namespace
}  // namespace tessaru::test
