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

// Every answer message of a dump: its type and its body after the netlink header.
using NetlinkVisitor = std::function<void(uint16_t type, const uint8_t* body, size_t size)>;

// A route netlink socket for exchanges with the kernel; every failure ends as false.
class NetlinkSocket {
public:
    NetlinkSocket();
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // A change the kernel must acknowledge: 0 on its success answer, else its errno (or the socket's).
    int Command(NetlinkRequest& request);
    // A dump; true when it ended cleanly.
    bool Dump(NetlinkRequest& request, const NetlinkVisitor& visit);

private:
    // 0 when the exchange ended in success, else a positive errno.
    int Exchange(NetlinkRequest& request, const NetlinkVisitor* visit);
    ssize_t ReceiveFromKernel(uint8_t* buffer, size_t size);

    int fd_;
    int socketError_ = 0;  // why the socket could not be made
    uint32_t sequence_ = 0;
};

// Walks a run of attributes, checking each length before its payload is touched.
void ForEachAttribute(const uint8_t* data, size_t length,
                      const std::function<void(uint16_t type, const uint8_t* payload, size_t size)>& visit);

}  // namespace platform
