// The pool's real TFTP clients: how the pool sets them up and keeps them in step, and what one transfer leaves.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "network/Gidtftpclient.h"
#include "stream_callbacks.h"
#include "tests/network/ScriptedTftpPeer.h"

namespace {

using tessaru::test::BlksizeOack;
using tessaru::test::Bytes;
using tessaru::test::DataPacket;
using tessaru::test::ScriptedTftpPeer;

TEST(TftpPool, MembersStartAsThePoolSaysAndFollowItsSettings) {
    TolvikClientInherit1 client(1);
    ASSERT_EQ(client.Pool().Count(), 4u);
    for (int i = 0; i < 4; ++i) {
        GIdTFTPClientUse<TolvikClientBase>* tftp = client.Pool().Member(i)->Tftp();
        ASSERT_NE(tftp, nullptr);
        EXPECT_EQ(tftp->owner, &client);
        EXPECT_EQ(tftp->blockSize, 1450u);
        EXPECT_EQ(tftp->retries, 3u);
        EXPECT_EQ(tftp->receiveTimeout.tv_sec, 0);
        EXPECT_EQ(tftp->receiveTimeout.tv_usec, 500000);
        EXPECT_EQ(tftp->Peer().ToString(), "127.0.0.1");
        EXPECT_EQ(tftp->Peer().Port(), 69);
    }
    client.SetTimeout(1250);
    client.SetHost("127.0.0.9");
    for (int i = 0; i < 4; ++i) {
        const GIdTFTPClientUse<TolvikClientBase>* tftp = client.Pool().Member(i)->Tftp();
        EXPECT_EQ(tftp->receiveTimeout.tv_sec, 1);
        EXPECT_EQ(tftp->receiveTimeout.tv_usec, 250000);
        EXPECT_EQ(tftp->Peer().ToString(), "127.0.0.9");
    }
}

// A camera client in the text register form whose members ask a scripted camera.
class TextClient : public TolvikClient {
public:
    explicit TextClient(const ScriptedTftpPeer& camera) : TolvikClient(1) {
        binaryRegisters = false;
        SetTimeout(300);
        SetTransferTimeout(300);
        for (unsigned i = 0; i < Pool().Count(); ++i) Pool().Member(static_cast<int>(i))->SetPort(camera.Port());
    }
};

// The first read meets another port of the camera's address, and nothing of that reaches the later transfers of its
// member: a read on every member, its own again included, gets the camera's value.
TEST(TftpPool, AnotherPortsAnswerHarmsNoLaterRead) {
    InstallDoublingStreamCallbacks();
    struct Case {
        const char* what;
        std::function<void(ScriptedTftpPeer&)> beforeFirstAnswer;
        std::string firstResult;
    } const cases[] = {
        // Nothing listens there: the read takes the camera's answer after it.
        {"answer from a closed port",
         [](ScriptedTftpPeer& peer) { peer.SendFromClosedPort("127.0.0.1", {BlksizeOack(512)}); }, "5800"},
        // The port serves the read, then closes under it: the read fails, the client's goodbye meets a closed port.
        {"a port that closes during the read",
         [](ScriptedTftpPeer& peer) {
             peer.AnswerFromPortThatCloses("127.0.0.1", {BlksizeOack(1450), DataPacket(1, Bytes(1450, 'x'))});
         },
         "ReceiveBuffer failed! 111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTftpPeer camera;
        TextClient client(camera);
        const size_t reads = client.Pool().Count() + 1;
        const size_t served = c.firstResult == "5800" ? reads : reads - 1;
        camera.Start([&c, served](ScriptedTftpPeer& peer) {
            peer.ServeReads(
                1450, [](const Bytes&) { return Bytes("\x16\xA8"); }, served,
                [&c, &peer](int request) {
                    if (request == 1) c.beforeFirstAnswer(peer);
                });
        });
        std::vector<std::string> results;
        for (size_t i = 0; i < reads; ++i) {
            try {
                results.push_back(std::to_string(client.GetRegister(122)));
            } catch (const GIdException& e) {
                results.push_back(std::string(e.what()) + " " + std::to_string(e.Code()));
            }
        }
        camera.Join();
        std::vector<std::string> expected(reads, "5800");
        expected[0] = c.firstResult;
        EXPECT_EQ(results, expected);
    }
}

// A camera that answers a read too late, after the read has timed out: the answer waits on that member's socket, and
// its next transfer does not take it for its own.
TEST(TftpPool, LateAnswerOfATimedOutReadIsLeftBehind) {
    InstallDoublingStreamCallbacks();
    ScriptedTftpPeer camera;
    TextClient client(camera);
    std::promise<void> firstFailed;
    std::promise<void> lateAnswerSent;
    const size_t reads = client.Pool().Count() + 1;
    camera.Start([&](ScriptedTftpPeer& peer) {
        peer.ReceiveRequest();
        firstFailed.get_future().wait();
        peer.Send(BlksizeOack(1450));
        lateAnswerSent.set_value();
        peer.ServeReads(
            1450, [](const Bytes&) { return Bytes("\x16\xA8"); }, reads - 1);
    });
    EXPECT_THROW(client.GetRegister(122), GIdETimeout);
    firstFailed.set_value();
    lateAnswerSent.get_future().wait();
    // The last read is the first member's again.
    for (size_t i = 1; i < reads; ++i) EXPECT_EQ(client.GetRegister(122), 5800) << "read " << i + 1;
    camera.Join();
}

}  // namespace
