// The namespace wrapper itself: a private namespace in which the limited broadcast loops back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/netns/NetnsGuard.h"

namespace {

TEST(NetnsRun, RunsInPrivateNamespace) { EXPECT_TRUE(tessaru::test::InPrivateNetworkNamespace()); }

TEST(NetnsRun, LimitedBroadcastLoopsBack) {
    int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(69);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << "port 69 must be free here";
    int on = 1;
    ASSERT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    sockaddr_in all = any;
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ASSERT_EQ(sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr*>(&all), sizeof all), 2);
    pollfd p{receiver, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1) << "the broadcast did not come back over loopback";
    char buffer[8];
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 2);
    close(sender);
    close(receiver);
}

}  // namespace
