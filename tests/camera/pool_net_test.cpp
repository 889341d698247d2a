// The pool's real TFTP clients: how the pool sets them up and keeps them in step, and what one transfer leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "network/Gidtftpclient.h"
#include "stream_callbacks.h"
#include "tests/network/ScriptedTftpPeer.h"

namespace {

using tessaru::test::BlksizeOack;
using tessaru::test::Bytes;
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

// The camera's own address answers the first read from a port where nothing listens, before the camera's answer.
// That read takes the camera's answer, and nothing of it reaches the later transfers of its member: a read on every
// member, its own again included, gets the camera's value.
TEST(TftpPool, StrayAnswerFromAClosedPortHarmsNoRead) {
    InstallDoublingStreamCallbacks();
    ScriptedTftpPeer camera;
    TextClient client(camera);
    const size_t reads = client.Pool().Count() + 1;
    camera.Start([reads](ScriptedTftpPeer& peer) {
        peer.ServeReads(
            1450, [](const Bytes&) { return Bytes("\x16\xA8"); }, reads,
            [&peer](int request) {
                if (request == 1) peer.SendFromClosedPort("127.0.0.1", {BlksizeOack(512)});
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
    EXPECT_EQ(results, std::vector<std::string>(reads, "5800"));
}

}  // namespace
