#include "network/Gidudpbase.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "network/Gidutils.h"

namespace {

constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

void SetBroadcastOption(int sock, int on) {
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) throw GIdEBroadcast(errno);
}

struct BroadcastAdapter {
    unsigned index;
    in_addr address;
};

// Up, broadcast-capable IPv4 adapters, one entry per adapter (its first address).
std::vector<BroadcastAdapter> BroadcastAdapters() {
    std::vector<BroadcastAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return adapters;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_BROADCAST) == 0) continue;
        const unsigned index = if_nametoindex(entry->ifa_name);
        if (index == 0) continue;
        const bool known = std::any_of(adapters.begin(), adapters.end(),
                                       [index](const BroadcastAdapter& a) { return a.index == index; });
        if (!known) adapters.push_back({index, reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr});
    }
    freeifaddrs(list);
    return adapters;
}

}  // namespace

GIdUDPBase::GIdUDPBase() : packet(std::make_unique<GMemoryStream>(kPacketCapacity)) {}

void GIdUDPBase::Reset() {
    connectedPeer.reset();
    portHeld = false;
    GIdDatagram::Reset();
}

void GIdUDPBase::SendBroadcast(const char* data, int length, int port) {
    SetBroadcastOption(sock, 1);
    if (!SendBroadcastByAdapters(data, length, port)) {
        // No adapter took it: let the routing table choose, as a plain send does.
        const GIdAddress all(port);
        if (sendto(sock, data, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL, all.Sockaddr(),
                   sizeof all.address) < 0)
            throw GIdEBroadcast(errno);
    }
    SetBroadcastOption(sock, 0);
}

// True when the datagram left by at least one adapter; false when there is none or every send failed.
bool GIdUDPBase::SendBroadcastByAdapters(const char* data, int length, int port) {
    GIdAddress all(port);
    bool sent = false;
    for (const BroadcastAdapter& adapter : BroadcastAdapters()) {
        iovec payload{const_cast<char*>(data), static_cast<size_t>(std::max(length, 0))};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = all.Sockaddr();
        message.msg_namelen = sizeof all.address;
        message.msg_iov = &payload;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(adapter.index);
        info.ipi_spec_dst = adapter.address;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        if (sendmsg(sock, &message, MSG_NOSIGNAL) >= 0) sent = true;
    }
    return sent;
}

// With a zero limit the send itself is the wait: a socket that cannot take the datagram at once says EAGAIN.
void GIdUDPBase::WaitForSend(timeval limit) {
    if (TimeValueToMs(limit) > 0)
        Wait(true, limit);
    else if (sock == kInvalidSocket)
        throw GIdException(0, "invalid socket", false);
}

int GIdUDPBase::CheckSent(ssize_t result, int length) const {
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw GIdETimeout();
    if (result < 0) throw GIdException(errno, "SendBufferTo", false);
    if (result != length) throw GIdException(errno, "Send Size Failed", false);
    return static_cast<int>(result);
}

int GIdUDPBase::SendTo(const GIdAddress& to, const char* data, int length, timeval limit) {
    WaitForSend(limit);
    const size_t count = static_cast<size_t>(std::max(length, 0));
    return CheckSent(sendto(sock, data, count, kSendFlags, to.Sockaddr(), sizeof to.address), length);
}

int GIdUDPBase::Send(const char* data, int length, timeval limit) {
    WaitForSend(limit);
    return CheckSent(send(sock, data, static_cast<size_t>(std::max(length, 0)), kSendFlags), length);
}

int GIdUDPBase::ReceiveFrom(char* buffer, int size, GIdAddress& from, timeval limit) {
    return ReceiveDatagram(buffer, size, &from, limit);
}

int GIdUDPBase::Receive(char* buffer, int size, timeval limit) { return ReceiveDatagram(buffer, size, nullptr, limit); }

int GIdUDPBase::ReceiveFromHost(in_addr_t host, char* buffer, int size, GIdAddress& from, timeval limit) {
    return ReceiveDatagram(buffer, size, &from, limit, &host);
}

int GIdUDPBase::ReceiveDatagram(char* buffer, int size, GIdAddress* from, timeval limit, const in_addr_t* onlyHost) {
    const Deadline deadline(TimeValueToMs(limit));
    for (timeval wait = limit;; wait = MsToTimeValue(static_cast<unsigned>(deadline.RemainingMs()))) {
        Wait(false, wait);
        GIdAddress sender;
        iovec room{buffer, static_cast<size_t>(std::max(size, 0))};
        msghdr message{};
        message.msg_name = sender.Sockaddr();
        message.msg_namelen = sizeof sender.address;
        message.msg_iov = &room;
        message.msg_iovlen = 1;
        const ssize_t count = recvmsg(sock, &message, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (count < 0) throw GIdException(errno, "ReceiveBuffer failed!", false);
        if (connectedPeer && !(sender == *connectedPeer)) continue;
        if (onlyHost != nullptr && sender.Host() != *onlyHost) continue;
        if ((message.msg_flags & MSG_TRUNC) != 0) throw GIdException(EMSGSIZE, "ReceiveBuffer failed!", false);
        if (count == 0) throw GIdEClosedGracefully(0);
        if (from != nullptr) *from = sender;
        return static_cast<int>(count);
    }
}

GString GIdUDPBase::ReceiveString(timeval limit) {
    packet->Clear();
    const int count = Receive(packet->Data(), static_cast<int>(packet->Capacity()), limit);
    packet->SetSize(static_cast<unsigned>(count));
    packet->Seek(static_cast<unsigned>(count));
    const char terminator = 0;
    packet->Write(&terminator, 1);
    return GString(packet->Data());
}

void GIdUDPBase::Connect(const GIdAddress& to) {
    if (connectedPeer && *connectedPeer == to) return;  // a camera answers every transfer from one port
    if (connect(sock, to.Sockaddr(), sizeof to.address) != 0) throw GIdException(errno, "connect failed!", false);
    connectedPeer = to;
}

void GIdUDPBase::Disconnect() {
    if (!connectedPeer) return;
    // Linux lets go of a port that the first send chose; bound again by number it stays for good, so the camera
    // keeps seeing one client port. Should another socket have taken it meanwhile, the next send chooses a new one.
    const int port = portHeld ? 0 : LocalPort();
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    if (connect(sock, &none, sizeof none) != 0) throw GIdException(errno, "connect failed!", false);
    connectedPeer.reset();
    // An error the old peer left pending (its port unreachable) says nothing about the next one.
    int pending = 0;
    socklen_t length = sizeof pending;
    getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &length);
    if (port != 0) {
        GIdAddress anyAdapter(port);
        anyAdapter.address.sin_addr.s_addr = htonl(INADDR_ANY);
        // EINVAL: the port was kept, the socket is still bound.
        portHeld = bind(sock, anyAdapter.Sockaddr(), sizeof anyAdapter.address) == 0 || errno == EINVAL;
    }
}

int GIdUDPBase::LocalPort() const {
    GIdAddress local;
    socklen_t length = sizeof local.address;
    if (getsockname(sock, local.Sockaddr(), &length) != 0) return 0;
    return local.Port();
}
