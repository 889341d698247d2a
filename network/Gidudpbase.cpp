#include "network/Gidudpbase.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "network/Gidutils.h"

namespace {

constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
constexpr char kSendFailed[] = "SendBufferTo";
constexpr char kReceiveFailed[] = "ReceiveBuffer failed!";
// Bounds the reads of the delivery errors at one go, so that a peer that never pauses cannot hold the caller.
constexpr int kMaxDeliveryErrors = 1024;

// The ICMP errors a connected socket fails its calls with; the others only say that a route is in doubt for now.
bool IsHardError(const sock_extended_err& error) {
    if (error.ee_origin != SO_EE_ORIGIN_ICMP) return false;
    if (error.ee_type == ICMP_PARAMETERPROB) return true;
    if (error.ee_type != ICMP_DEST_UNREACH) return false;
    switch (error.ee_code) {
        case ICMP_NET_UNREACH:
        case ICMP_HOST_UNREACH:
        case ICMP_SR_FAILED:
        case ICMP_NET_UNR_TOS:
        case ICMP_HOST_UNR_TOS:
            return false;
        default:
            return true;
    }
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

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
    hearsDeliveryErrors = false;
    receiveWaitMs = 0;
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

int GIdUDPBase::SendTo(const GIdAddress& to, const char* data, int length, timeval limit) {
    WaitForSend(limit);
    const size_t count = static_cast<size_t>(std::max(length, 0));
    ssize_t result = sendto(sock, data, count, kSendFlags, to.Sockaddr(), sizeof to.address);
    int error = result < 0 ? errno : 0;
    if (result < 0 && !WouldBlock(error)) {
        // A delivery error of an earlier datagram stops the send in its place: unless it was the peer's, send again.
        const DeliveryErrors errors = ReadDeliveryErrors();
        if (errors.peer != 0) ThrowPeerError(errors.peer, kSendFailed);
        if (errors.any) {
            result = sendto(sock, data, count, kSendFlags, to.Sockaddr(), sizeof to.address);
            error = result < 0 ? errno : 0;
        }
    }
    if (result < 0 && WouldBlock(error)) throw GIdETimeout();
    if (result < 0) throw GIdException(error, kSendFailed, false);
    if (result != length) throw GIdException(error, "Send Size Failed", false);
    return static_cast<int>(result);
}

int GIdUDPBase::Send(const char* data, int length, timeval limit) {
    if (!connectedPeer) throw GIdException(EDESTADDRREQ, kSendFailed, false);
    return SendTo(*connectedPeer, data, length, limit);
}

int GIdUDPBase::ReceiveFrom(char* buffer, int size, GIdAddress& from, timeval limit) {
    return ReceiveDatagram(buffer, size, &from, limit);
}

int GIdUDPBase::Receive(char* buffer, int size, timeval limit) { return ReceiveDatagram(buffer, size, nullptr, limit); }

int GIdUDPBase::ReceiveFromHost(in_addr_t host, char* buffer, int size, GIdAddress& from, timeval limit) {
    return ReceiveDatagram(buffer, size, &from, limit, &host);
}

timeval GIdUDPBase::Wait(bool forWrite, timeval limit) {
    if (forWrite) return GIdComponent::Wait(forWrite, limit);
    if (sock == kInvalidSocket) throw GIdException(0, "invalid socket", false);
    SetReceiveWait(TimeValueToMs(limit));
    return limit;
}

// Every pass waits first, as every receive does; the wait then takes place in the receive call itself.
int GIdUDPBase::ReceiveDatagram(char* buffer, int size, GIdAddress* from, timeval limit, const in_addr_t* onlyHost) {
    const int limitMs = TimeValueToMs(limit);
    const Deadline deadline(limitMs);
    for (int waitMs = limitMs;; waitMs = deadline.RemainingMs()) {
        Wait(false, MsToTimeValue(static_cast<unsigned>(waitMs)));
        GIdAddress sender;
        iovec room{buffer, static_cast<size_t>(std::max(size, 0))};
        msghdr message{};
        message.msg_name = sender.Sockaddr();
        message.msg_namelen = sizeof sender.address;
        message.msg_iov = &room;
        message.msg_iovlen = 1;
        const ssize_t count = recvmsg(sock, &message, waitMs == 0 ? MSG_DONTWAIT : 0);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (WouldBlock(error) && deadline.RemainingMs() == 0) throw GIdETimeout();
            // A delivery error stops the receive in place of a datagram; only the peer's fails it.
            const DeliveryErrors errors = ReadDeliveryErrors();
            if (errors.peer != 0) ThrowPeerError(errors.peer, kReceiveFailed);
            if (errors.any || WouldBlock(error)) continue;
            throw GIdException(error, kReceiveFailed, false);
        }
        const bool heard =
            onlyHost != nullptr ? sender.Host() == *onlyHost : !connectedPeer || sender == *connectedPeer;
        if (!heard) continue;
        if ((message.msg_flags & MSG_TRUNC) != 0) throw GIdException(EMSGSIZE, kReceiveFailed, false);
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

void GIdUDPBase::SetReceiveWait(int ms) {
    if (ms == 0 || ms == receiveWaitMs) return;  // a receive that must not wait says so itself
    const timeval wait = MsToTimeValue(static_cast<unsigned>(ms));
    if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0) receiveWaitMs = ms;
}

void GIdUDPBase::Connect(const GIdAddress& to) {
    // An unconnected socket hears of a closed port only when asked to; from then on such news stops its next call.
    if (!hearsDeliveryErrors) {
        const int on = 1;
        hearsDeliveryErrors = setsockopt(sock, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
    }
    connectedPeer = to;
}

void GIdUDPBase::Disconnect() { connectedPeer.reset(); }

bool GIdUDPBase::DropWaitingDatagram() {
    char byte = 0;
    for (;;) {
        if (recv(sock, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC) >= 0) return true;
        const int error = errno;
        if (error == EINTR) continue;
        if (WouldBlock(error)) return false;
        // News of an earlier datagram that was not delivered stops the receive in its place: it goes the same way.
        // Anything else (an invalid socket, for one) is left to the next call to report.
        return ReadDeliveryErrors().any;
    }
}

GIdUDPBase::DeliveryErrors GIdUDPBase::ReadDeliveryErrors() {
    DeliveryErrors errors;
    for (int i = 0; i < kMaxDeliveryErrors; ++i) {
        GIdAddress destination;  // of the datagram that was not delivered
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in))];
        msghdr message{};
        message.msg_name = destination.Sockaddr();
        message.msg_namelen = sizeof destination.address;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(sock, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
        errors.any = true;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(header), sizeof error);
            if (connectedPeer && destination == *connectedPeer && IsHardError(error))
                errors.peer = static_cast<int>(error.ee_errno);
        }
    }
    return errors;
}

void GIdUDPBase::ThrowPeerError(int error, const char* text) const {
    if (error == ECONNREFUSED) throw GIdEPortUnreachable(error, text);
    throw GIdException(error, text, false);
}
