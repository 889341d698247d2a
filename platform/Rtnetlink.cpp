// Route netlink reads of the links, and address masks.
#include "platform/Rtnetlink.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Netlink.h"

namespace platform {

namespace {

constexpr uint32_t kPrefixBits = 32;

std::string ReadText(const uint8_t* payload, size_t size) {
    const auto* text = reinterpret_cast<const char*>(payload);
    return std::string(text, strnlen(text, size));
}

}  // namespace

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
        link.connected = (info.ifi_flags & IFF_UP) != 0 && (info.ifi_flags & IFF_LOWER_UP) != 0;
        ForEachAttribute(body + NLMSG_ALIGN(sizeof info), size - std::min(size, NLMSG_ALIGN(sizeof info)),
                         [&link](uint16_t attribute, const uint8_t* payload, size_t length) {
                             if (attribute == IFLA_IFNAME) link.name = ReadText(payload, length);
                             if (attribute == IFLA_IFALIAS) link.alias = ReadText(payload, length);
                         });
    });
}

uint32_t MaskOfPrefix(uint32_t prefix) { return htonl(prefix == 0 ? 0 : ~uint32_t{0} << (kPrefixBits - prefix)); }

bool PrefixOfMask(uint32_t mask, uint8_t& prefix) {
    const uint32_t host = ntohl(mask);
    const uint32_t hostBits = ~host;
    if ((hostBits & (hostBits + 1)) != 0) return false;
    prefix = static_cast<uint8_t>(std::popcount(host));
    return true;
}

}  // namespace platform
