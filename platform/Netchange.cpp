// Adding and deleting an address, deleting a neighbour entry.
#include "platform/Netchange.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include "platform/Netlink.h"

namespace platform {

namespace {

NetlinkRequest AddressRequest(uint16_t type, uint16_t flags, const AddressKey& key) {
    ifaddrmsg family{};
    family.ifa_family = AF_INET;
    family.ifa_prefixlen = key.prefix;
    family.ifa_index = key.index;
    NetlinkRequest request(type, flags, &family, sizeof family);
    request.Attribute(IFA_LOCAL, &key.ip, sizeof key.ip);
    request.Attribute(IFA_ADDRESS, &key.ip, sizeof key.ip);
    return request;
}

int Change(NetlinkRequest& request) {
    NetlinkSocket socket;
    return socket.Command(request);
}

}  // namespace

int AddAddress(const AddressKey& key) {
    const uint32_t broadcast = key.ip | ~MaskOfPrefix(key.prefix);
    NetlinkRequest request = AddressRequest(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, key);
    request.Attribute(IFA_BROADCAST, &broadcast, sizeof broadcast);
    return Change(request);
}

int DeleteAddress(const AddressKey& key) {
    NetlinkRequest request = AddressRequest(RTM_DELADDR, 0, key);
    return Change(request);
}

int DeleteNeighbour(uint32_t index, uint32_t ip) {
    ndmsg family{};
    family.ndm_family = AF_INET;
    family.ndm_ifindex = static_cast<int>(index);
    NetlinkRequest request(RTM_DELNEIGH, 0, &family, sizeof family);
    request.Attribute(NDA_DST, &ip, sizeof ip);
    return Change(request);
}

}  // namespace platform
