// The socket layer over real sockets on loopback, inside the test namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

#include <cstring>
#include <string>

#include "network/Gidudpclient.h"

namespace {

// kNoWait is a zero limit for calls that must not block. kShortWait is 300000 microseconds (300
// ms), the limit that InterruptedWaitKeepsItsLimit measures against.
constexpr timeval kNoWait{0, 0};
constexpr timeval kShortWait{0, 300000};

// A plain socket on 127.0.0.1 at a free port, the other end of every exchange here.
class PlainSocket {
public:
    // The zero-initialized address has port 0, so the kernel picks a free port. getsockname then
    // stores the chosen port in address_, where Port and Address read it. A failed bind is only
    // recorded as a test failure, and construction goes on.
    explicit PlainSocket(const char* host = "127.0.0.1") : sock_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, host, &address.sin_addr);
        EXPECT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address_;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~PlainSocket() { close(sock_); }
    int Port() const { return ntohs(address_.sin_port); }
    GIdAddress Address() const {
        GIdAddress address(Port());
        address.address.sin_addr = address_.sin_addr;
        return address;
    }
    void SendTo(const GIdAddress& to, const std::string& payload) const {
        sendto(sock_, payload.data(), payload.size(), 0, to.Sockaddr(), sizeof to.address);
    }
    // The wait is at most one second. On a timeout or any other error, this returns "<nothing>"
    // instead of failing, so a missing datagram shows up as a mismatch in the caller's EXPECT_EQ.
    // An empty datagram gives an empty string.
    std::string Receive() const {
        char buffer[2048];
        timeval limit{1, 0};
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const ssize_t count = recv(sock_, buffer, sizeof buffer, 0);
        return count < 0 ? std::string("<nothing>") : std::string(buffer, static_cast<size_t>(count));
    }

private:
    int sock_;
    sockaddr_in address_{};
};

// Where a GIdUDPBase's socket is bound (it binds on its first send).
GIdAddress LocalAddressOf(const GIdComponent& component) {
    // For a socket that is not bound yet, getsockname reports port 0. The SetHostAndSetPort test
    // relies on this to tell a fresh socket from a bound one.
    GIdAddress address;
    socklen_t length = sizeof address.address;
    getsockname(component.sock, address.Sockaddr(), &length);
    return address;
}

// Makes the client's socket bound by one send, and returns its address on loopback.
GIdAddress BindBySend(GIdUDPClient& client, const PlainSocket& sink) {
    // The one-byte send makes the kernel bind the client to a local port. Receiving it on the sink
    // drains it, so the sink's next read starts clean. The implicit bind uses the wildcard host,
    // so the host is set to loopback to give an address peers can send to.
    client.SendTo(sink.Address(), "x", 1, kNoWait);
    sink.Receive();
    GIdAddress address = LocalAddressOf(client);
    address.SetHostText("127.0.0.1");
    return address;
}

TEST(Udp, ExpiredWaitRaisesTimeoutAtOnceForZeroLimit) {
    GIdUDPClient client;
    char buffer[16];
    // Both limits must end in GIdETimeout when nothing is queued: at once for zero, after expiry
    // for 300 ms. Each time it must carry the text "timeout", code 0 and Flag set.
    for (const timeval limit : {kNoWait, kShortWait}) {
        try {
            client.Receive(buffer, sizeof buffer, limit);
            FAIL() << "a receive with nothing queued returned";
        } catch (const GIdETimeout& e) {
            EXPECT_STREQ(e.what(), "timeout");
            EXPECT_EQ(e.Code(), 0);
            EXPECT_TRUE(e.Flag());
        }
    }
}

// A signal in the middle of a wait neither fails it nor shortens it.
TEST(Udp, InterruptedWaitKeepsItsLimit) {
    struct sigaction action {};
    // The empty handler replaces the default action of SIGALRM, which would end the process.
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, nullptr);  // no SA_RESTART: poll returns EINTR
    // The timer fires every 50 ms, so about six signals fall inside the 300 ms wait. The 295 ms
    // bound fails if any of them cut the wait short.
    itimerval timer{};
    timer.it_interval.tv_usec = 50000;
    timer.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    GIdUDPClient client;
    char buffer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.Receive(buffer, sizeof buffer, kShortWait), GIdETimeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The timer is stopped before the check, so no SIGALRM reaches later tests.
    timer = itimerval{};
    setitimer(ITIMER_REAL, &timer, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(295));
}

TEST(Udp, ReceiveFailuresAndTexts) {
    GIdUDPClient client;
    const PlainSocket peer;
    const GIdAddress self = BindBySend(client, peer);
    char buffer[8];

    // An empty datagram must surface as GIdEClosedGracefully, not as a zero-length read.
    peer.SendTo(self, "");
    EXPECT_THROW(client.Receive(buffer, sizeof buffer, kShortWait), GIdEClosedGracefully) << "empty datagram";

    // "nine byte" is 9 bytes against an 8-byte buffer. The receive must fail with a general
    // GIdException whose Flag is false. A timeout is caught first so that it is reported as its
    // own failure.
    peer.SendTo(self, "nine byte");
    try {
        client.Receive(buffer, sizeof buffer, kShortWait);
        FAIL() << "a datagram longer than the buffer was received";
    } catch (const GIdETimeout&) {
        FAIL() << "the over-long datagram was not seen";
    } catch (const GIdException& e) {
        EXPECT_STREQ(e.what(), "ReceiveBuffer failed!");
        EXPECT_FALSE(e.Flag());
    }

    // The object stays usable: the next datagram arrives whole, with its sender.
    peer.SendTo(self, "eight ch");
    GIdAddress from;
    // The 8-byte datagram fills the buffer exactly, and the sender must be reported as the peer.
    ASSERT_EQ(client.ReceiveFrom(buffer, sizeof buffer, from, kShortWait), 8);
    EXPECT_EQ(std::string(buffer, 8), "eight ch");
    EXPECT_EQ(from, peer.Address());

    // The 12-byte payload holds a NUL after "before", and ReceiveString must stop there.
    peer.SendTo(self, std::string("before\0after", 12));
    EXPECT_EQ(client.ReceiveString(kShortWait), "before");
}

TEST(Udp, ConnectedSocketOnlyDeliversItsPeerEvenWhenQueuedEarlier) {
    GIdUDPClient client;
    const PlainSocket peer;
    const PlainSocket stranger;
    const PlainSocket otherHost("127.0.0.2");
    const GIdAddress self = BindBySend(client, peer);

    // Only the two peer datagrams may come out, in order, and the queue must then be empty. This
    // shows that the connect drops the stranger datagram queued earlier, as well as the later ones
    // from another port and from 127.0.0.2.
    stranger.SendTo(self, "early stranger");
    peer.SendTo(self, "early peer");
    usleep(50000);  // both queued before the connect
    client.Connect(peer.Address());
    stranger.SendTo(self, "late stranger");
    otherHost.SendTo(self, "other host");
    peer.SendTo(self, "late peer");

    EXPECT_EQ(client.ReceiveString(kShortWait), "early peer");
    EXPECT_EQ(client.ReceiveString(kShortWait), "late peer");
    EXPECT_THROW(client.ReceiveString(kNoWait), GIdETimeout);
}

TEST(Udp, ExplicitDestinationOverridesConnectedPeer) {
    GIdUDPClient client;
    const PlainSocket peer;
    const PlainSocket elsewhere;
    client.Connect(peer.Address());
    client.Send("to peer", 7, kNoWait);
    // The explicit address wins even though the socket is connected to the peer.
    client.SendTo(elsewhere.Address(), "explicit", 8, kNoWait);
    EXPECT_EQ(peer.Receive(), "to peer");
    EXPECT_EQ(elsewhere.Receive(), "explicit");
}

TEST(Udp, SetHostAndSetPortKeepOrRenewTheSocket) {
    GIdUDPClient client;
    const PlainSocket peer;
    // Host and port alone give SendToPeer its destination, with no Connect.
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.SendToPeer("a", 1);
    EXPECT_EQ(peer.Receive(), "a");
    client.Connect(peer.Address());
    const int sock = client.sock;
    const int localPort = LocalAddressOf(client).Port();

    // The GString overload, given the same host, and the same port must leave the descriptor and
    // its bound local port unchanged.
    client.SetHost(GString("127.0.0.1"));
    client.SetPort(peer.Port());
    EXPECT_EQ(client.sock, sock);
    EXPECT_EQ(LocalAddressOf(client).Port(), localPort) << "same host and port must keep the bound socket";

    // A changed port replaces the socket, and local port 0 shows the new one is unbound. Setting
    // the port back and sending proves the fresh socket works.
    client.SetPort(peer.Port() + 1);
    EXPECT_EQ(LocalAddressOf(client).Port(), 0) << "a changed port must give a fresh, unbound socket";
    client.SetPort(peer.Port());
    client.SendToPeer("b", 1);
    EXPECT_EQ(peer.Receive(), "b");

    // Not a dotted address: the peer becomes 255.255.255.255, which needs the broadcast option.
    client.SetHost("camera.local");
    EXPECT_EQ(client.ToString(), "255.255.255.255");
    try {
        client.SendToPeer("c", 1);
        FAIL() << "a send to the broadcast address went out without the option";
    } catch (const GIdException& e) {
        // The failed send carries the text "SendBufferTo" and a nonzero code.
        EXPECT_STREQ(e.what(), "SendBufferTo");
        EXPECT_NE(e.Code(), 0);
    }
}

TEST(Udp, FailedResetLeavesInvalidSocket) {
    GIdUDPClient client;
    // After Close, Receive must throw "invalid socket" with code 0, not a system error. Reset must
    // then give a working socket, shown by an ordinary timeout.
    client.Close();
    char buffer[4];
    try {
        client.Receive(buffer, sizeof buffer, kNoWait);
        FAIL();
    } catch (const GIdException& e) {
        EXPECT_STREQ(e.what(), "invalid socket");
        EXPECT_EQ(e.Code(), 0);
    }
    client.Reset();
    EXPECT_THROW(client.Receive(buffer, sizeof buffer, kNoWait), GIdETimeout);
}

TEST(Udp, BroadcastLoopsBackAndLeavesTheOptionOff) {
    // The receiver is bound to the wildcard host at a free port, so the sender's broadcast can
    // loop back to it.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&any), &length);

    GIdUDPBase sender;
    sender.SendBroadcast("hello", 5, ntohs(any.sin_port));
    timeval limit{1, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[16];
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 5);
    close(receiver);

    // on starts at 1, so the check cannot pass unless getsockopt writes 0. This shows
    // SendBroadcast turns SO_BROADCAST off again after sending.
    int on = 1;
    socklen_t size = sizeof on;
    getsockopt(sender.sock, SOL_SOCKET, SO_BROADCAST, &on, &size);
    EXPECT_EQ(on, 0);
}

}  // namespace
