// The pool's real TFTP clients: how the pool sets them up and keeps them in step.
#include <gtest/gtest.h>

#include "camera/Tolvikclient.h"
#include "network/Gidtftpclient.h"

namespace {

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

}  // namespace
