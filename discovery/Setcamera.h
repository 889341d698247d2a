// Camera discovery: the broadcast request, the replies, and the camera address record they give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "foundation/Gstring.h"

// A camera's address: IPv4 bytes in dotted order, then the MAC bytes in written order.
struct TolvikAddr {
    static constexpr size_t kIpOffset = 0;
    static constexpr size_t kIpLength = 4;
    static constexpr size_t kMacOffset = 4;
    static constexpr size_t kMacLength = 6;
    static constexpr size_t kSize = kIpLength + kMacLength;

    TolvikAddr() : bytes{} {}

    uint8_t bytes[kSize];
};
static_assert(sizeof(TolvikAddr) == TolvikAddr::kSize);

// The element of discovery results and the first base of the main window's camera record.
struct TolvikAddrInherit : TolvikAddr {
    TolvikAddrInherit() = default;
    explicit TolvikAddrInherit(const TolvikAddr& address) : TolvikAddr(address) {}
};

// Orders by the MAC bytes alone, each compared unsigned; the IPv4 bytes take no part.
struct CompareTolvikAddr {
    bool operator()(const TolvikAddr& a, const TolvikAddr& b) const;
};

using TolvikAddrSet = std::set<TolvikAddrInherit, CompareTolvikAddr>;

// The IPv4 bytes in dotted decimal ("192.168.1.10").
GString AddrToString(const TolvikAddr& address);

class SetCamera {
public:
    SetCamera();
    ~SetCamera();
    SetCamera(const SetCamera&) = delete;
    SetCamera& operator=(const SetCamera&) = delete;

    // One search: broadcasts the request `tries` times, one time-out apart, and collects the replies; returns
    // the number of cameras found. Raises what the first broadcast raises; later socket errors are swallowed.
    int Discover(int tries, int timeoutMs);
    // The cameras of the last search, one per MAC address in MAC order.
    const TolvikAddrSet& Found() const { return cameras; }

    // One datagram of a search: a valid reply adds its camera to the set unless the set holds its MAC address.
    static void ParseReply(std::string_view datagram, TolvikAddrSet& into);

private:
    static bool StripMagic(std::string_view& datagram);
    static TolvikAddr DecodeAddress(std::string_view body);

    GString magic;
    int32_t port;
    TolvikAddrSet cameras;
};
