// Route netlink plumbing: building a request, one exchange with the kernel, walking attributes.
#pragma once

#include <linux/netlink.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// One request under construction: header, family header, attributes.
class NetlinkRequest {
public:
    static constexpr size_t kCapacity = 256;

    NetlinkRequest(uint16_t type, uint16_t flags, const void* family, size_t familySize);
    // Appends one attribute; our requests are small, so one that does not fit is never met.
    void Attribute(uint16_t type, const void* data, size_t size);
    nlmsghdr* Header() { return reinterpret_cast<nlmsghdr*>(buffer_.data()); }

private:
    alignas(nlmsghdr) std::array<uint8_t, kCapacity> buffer_{};
};

// The outcome of a change that was sent but got no readable answer: the kernel may or may not have made it, so the
// caller settles it by reading the table. Every errno is positive, so this never is one.
inline constexpr int kNoAnswer = -1;

// Every answer message of a dump: its type and its body after the netlink header.
using NetlinkVisitor = std::function<void(uint16_t type, const uint8_t* body, size_t size)>;

// A route netlink socket for exchanges with the kernel; every failure ends as false.
class NetlinkSocket {
public:
    NetlinkSocket();
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // A change the kernel must acknowledge: 0 on its success answer, else its errno (or the socket's, when nothing
    // was sent), or kNoAnswer when it was sent but no answer could be read.
    int Command(NetlinkRequest& request);
    // A dump; true when it ended cleanly with the table unchanged while it was read, and only then are its messages
    // visited. One that the table's changes cut into is read again, for a bounded time. Changes are known by the
    // kernel's mark on the dump, and, where a change can shift the table under the read, by its announcements to the
    // multicast groups given (RTMGRP_*) and by a second read that must match the first.
    bool Dump(NetlinkRequest& request, const NetlinkVisitor& visit, uint32_t announcements = 0);

private:
    // 0 when the exchange ended in success, a positive errno, kNoAnswer, or a code of its own for a dump that the
    // table's changes cut into.
    int Exchange(NetlinkRequest& request, const NetlinkVisitor* visit);
    ssize_t ReceiveFromKernel(uint8_t* buffer, size_t size);

    int fd_;
    int socketError_ = 0;  // why the socket could not be made
    uint32_t sequence_ = 0;
};

// An attribute's IPv4 address as it stands (network byte order); false when the payload is not one.
bool ReadIpv4(const uint8_t* payload, size_t size, uint32_t& value);

using AttributeVisitor = std::function<void(uint16_t type, const uint8_t* payload, size_t size)>;

// Walks a run of attributes, checking each length before its payload is touched.
void ForEachAttribute(const uint8_t* data, size_t length, const AttributeVisitor& visit);
// Walks the attributes of a message body, after its family header of familySize bytes.
void ForEachAttributeAfter(const uint8_t* body, size_t size, size_t familySize, const AttributeVisitor& visit);

}  // namespace platform
