// A broadcast leaves by every up, broadcast-capable IPv4 adapter, each copy from that adapter's own address.
// The namespace has two veth pairs; the far end of each, which holds no address, watches what arrives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/Gidudpbase.h"

namespace {

constexpr int kPort = 6999;

// Every IPv4 UDP datagram to kPort that arrives on one interface.
class Watcher {
public:
    explicit Watcher(const char* interface) : sock_(socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP))) {
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(if_nametoindex(interface));
        EXPECT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << interface;
    }
    ~Watcher() { close(sock_); }

    // Source addresses of the datagrams seen until the line is quiet for 300 ms.
    std::vector<std::string> Sources() const {
        std::vector<std::string> sources;
        pollfd wait{sock_, POLLIN, 0};
        unsigned char frame[2048];
        while (poll(&wait, 1, 300) == 1) {
            const ssize_t n = recv(sock_, frame, sizeof frame, 0);
            if (n < static_cast<ssize_t>(sizeof(iphdr) + sizeof(udphdr))) continue;
            const auto* ip = reinterpret_cast<const iphdr*>(frame);
            const auto* udp = reinterpret_cast<const udphdr*>(frame + ip->ihl * 4);
            if (ip->protocol != IPPROTO_UDP || ntohs(udp->dest) != kPort || ip->daddr != htonl(INADDR_BROADCAST))
                continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &ip->saddr, text, sizeof text);
            sources.emplace_back(text);
        }
        return sources;
    }

private:
    int sock_;
};

TEST(Broadcast, LeavesByEveryAdapterFromItsAddress) {
    const Watcher a("va1");
    const Watcher b("vb1");
    GIdUDPBase sender;
    sender.SendBroadcast("find", 4, kPort);
    EXPECT_EQ(a.Sources(), std::vector<std::string>{"10.201.1.1"});
    EXPECT_EQ(b.Sources(), std::vector<std::string>{"10.202.1.1"});
}

}  // namespace
