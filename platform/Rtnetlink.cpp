// Route netlink reads of the links, and address masks.
#include "platform/Rtnetlink.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/ip.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Netlink.h"

namespace platform {

namespace {

// Bits in an IPv4 address. ParseAddress rejects longer prefixes, and MaskOfPrefix shifts by what
// remains after the prefix.
constexpr uint32_t kPrefixBits = 32;
// The IPv4 settings are a run of 32-bit values, the first one numbered 1.
constexpr size_t kPromoteSecondariesAt = (IPV4_DEVCONF_PROMOTE_SECONDARIES - 1) * sizeof(uint32_t);

// The text ends at the first NUL or at size, whichever comes first, so a payload without a
// terminator stays within its bounds.
std::string ReadText(const uint8_t* payload, size_t size) {
    const auto* text = reinterpret_cast<const char*>(payload);
    return std::string(text, strnlen(text, size));
}

// A link's per-family attribute holds one nest per address family; the IPv4 one holds IFLA_INET_CONF.
void ReadIpv4Settings(const uint8_t* payload, size_t size, LinkState& link) {
    // Inside IFLA_AF_SPEC, each nested attribute's type is an address family, and only the AF_INET
    // one is read.
    ForEachAttribute(payload, size, [&link](uint16_t family, const uint8_t* nest, size_t nestSize) {
        if (family != AF_INET) return;
        ForEachAttribute(nest, nestSize, [&link](uint16_t type, const uint8_t* settings, size_t length) {
            // The value is read only when the settings array reaches past it. A shorter array
            // leaves promoteSecondaries as it was.
            if (type != IFLA_INET_CONF || length < kPromoteSecondariesAt + sizeof(uint32_t)) return;
            uint32_t value = 0;
            std::memcpy(&value, settings + kPromoteSecondariesAt, sizeof value);
            link.promoteSecondaries = value != 0;
        });
    });
}

// Returns false for anything but IPv4, for a prefix over 32 and when neither address attribute is
// present. label and created may already be set by then, so callers use a fresh record for each
// message.
bool ParseAddress(const uint8_t* body, size_t size, AddressRecord& record) {
    if (size < sizeof(ifaddrmsg)) return false;
    ifaddrmsg info;
    std::memcpy(&info, body, sizeof info);
    if (info.ifa_family != AF_INET || info.ifa_prefixlen > kPrefixBits) return false;
    // flags starts from the 8-bit ifa_flags. An IFA_FLAGS attribute of exactly 32 bits replaces
    // it.
    uint32_t local = 0, address = 0, flags = info.ifa_flags;
    bool hasLocal = false, hasAddress = false;
    ForEachAttributeAfter(body, size, sizeof info, [&](uint16_t type, const uint8_t* payload, size_t length) {
        if (type == IFA_LOCAL) hasLocal = ReadIpv4(payload, length, local);
        if (type == IFA_ADDRESS) hasAddress = ReadIpv4(payload, length, address);
        if (type == IFA_LABEL) record.label = ReadText(payload, length);
        if (type == IFA_FLAGS && length == sizeof flags) std::memcpy(&flags, payload, sizeof flags);
        if (type == IFA_CACHEINFO && length == sizeof(ifa_cacheinfo)) {
            ifa_cacheinfo cache;
            std::memcpy(&cache, payload, sizeof cache);
            record.created = cache.cstamp;
        }
    });
    if (!hasLocal && !hasAddress) return false;
    record.key = {info.ifa_index, hasLocal ? local : address, info.ifa_prefixlen};
    record.networkAddress = hasAddress ? address : local;
    record.secondary = (flags & IFA_F_SECONDARY) != 0;
    return true;
}

}  // namespace

// Entries are updated in place by index, and entries missing from the dump are kept. Dump shows
// messages only after a clean read, so links stays untouched when false is returned.
bool ReadLinks(std::map<uint32_t, LinkState>& links) {
    ifinfomsg family{};
    family.ifi_family = AF_UNSPEC;
    NetlinkRequest request(RTM_GETLINK, 0, &family, sizeof family);
    NetlinkSocket socket;
    return socket.Dump(request, [&links](uint16_t type, const uint8_t* body, size_t size) {
        if (type != RTM_NEWLINK || size < sizeof(ifinfomsg)) return;
        ifinfomsg info;
        std::memcpy(&info, body, sizeof info);
        LinkState& link = links[static_cast<uint32_t>(info.ifi_index)];
        link.loopback = (info.ifi_flags & IFF_LOOPBACK) != 0;
        // connected needs both the administrative up flag and a carrier.
        link.connected = (info.ifi_flags & IFF_UP) != 0 && (info.ifi_flags & IFF_LOWER_UP) != 0;
        ForEachAttributeAfter(body, size, sizeof info,
                              [&link](uint16_t attribute, const uint8_t* payload, size_t length) {
                                  if (attribute == IFLA_IFNAME) link.name = ReadText(payload, length);
                                  if (attribute == IFLA_IFALIAS) link.alias = ReadText(payload, length);
                                  if (attribute == IFLA_AF_SPEC) ReadIpv4Settings(payload, length, link);
                              });
    });
}

bool ReadAddresses(const AddressVisitor& visit) {
    ifaddrmsg family{};
    family.ifa_family = AF_INET;
    NetlinkRequest request(RTM_GETADDR, 0, &family, sizeof family);
    NetlinkSocket socket;
    // A deletion shifts the adapter's later addresses under the read.
    const auto keep = [&visit](uint16_t type, const uint8_t* body, size_t size) {
        AddressRecord record;
        if (type == RTM_NEWADDR && ParseAddress(body, size, record)) visit(record);
    };
    // Passing the address group makes Dump listen for address changes and require two matching
    // reads before anything is visited.
    return socket.Dump(request, keep, RTMGRP_IPV4_IFADDR);
}

// Prefix 0 is special-cased because shifting a 32-bit value by 32 is undefined. Prefix 24 gives ~0
// << 8 = 0xFFFFFF00, which is then put in network order. Valid for prefixes 0 to 32.
uint32_t MaskOfPrefix(uint32_t prefix) { return htonl(prefix == 0 ? 0 : ~uint32_t{0} << (kPrefixBits - prefix)); }

bool PrefixOfMask(uint32_t mask, uint8_t& prefix) {
    const uint32_t host = ntohl(mask);
    const uint32_t hostBits = ~host;
    if ((hostBits & (hostBits + 1)) != 0) return false;
    prefix = static_cast<uint8_t>(std::popcount(host));
    return true;
}

}  // namespace platform
