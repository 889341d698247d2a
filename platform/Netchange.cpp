// Adding and deleting an address, deleting a neighbour entry.
#include "platform/Netchange.h"

#include <arpa/inet.h>
#include <linux/ip.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include "platform/Netlink.h"

namespace platform {

namespace {

// The shared body of an add or delete: family, prefix length and interface in the header, the
// address as both local and peer, and the label with its terminating NUL, hence size() + 1.
NetlinkRequest AddressRequest(uint16_t type, uint16_t flags, const AddressKey& key, const std::string& label) {
    ifaddrmsg family{};
    family.ifa_family = AF_INET;
    family.ifa_prefixlen = key.prefix;
    family.ifa_index = key.index;
    NetlinkRequest request(type, flags, &family, sizeof family);
    request.Attribute(IFA_LOCAL, &key.ip, sizeof key.ip);
    request.Attribute(IFA_ADDRESS, &key.ip, sizeof key.ip);
    request.Attribute(IFA_LABEL, label.c_str(), label.size() + 1);
    return request;
}

// The link's per-family attribute: AF_INET { IFLA_INET_CONF { IPV4_DEVCONF_PROMOTE_SECONDARIES: value } }.
struct PromoteSecondariesNest {
    // Each length covers its own header and everything nested inside: with 4-byte headers the
    // three are 16, 12 and 8 bytes, which the static_assert below pins down.
    rtattr family{sizeof(PromoteSecondariesNest), AF_INET};
    rtattr settings{sizeof(PromoteSecondariesNest) - sizeof(rtattr), IFLA_INET_CONF};
    rtattr setting{sizeof(rtattr) + sizeof(uint32_t), IPV4_DEVCONF_PROMOTE_SECONDARIES};
    uint32_t value = 0;
};
static_assert(sizeof(PromoteSecondariesNest) == 4 * sizeof(rtattr));

// A new netlink socket per change; its code is returned unchanged.
int Change(NetlinkRequest& request) {
    NetlinkSocket socket;
    return socket.Command(request);
}

}  // namespace

int AddAddress(const AddressKey& key, const std::string& label) {
    const uint32_t broadcast = key.ip | ~MaskOfPrefix(key.prefix);
    // NLM_F_EXCL makes adding an address that already exists fail instead of replacing it.
    NetlinkRequest request = AddressRequest(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, key, label);
    request.Attribute(IFA_BROADCAST, &broadcast, sizeof broadcast);
    return Change(request);
}

int DeleteAddress(const AddressKey& key, const std::string& label) {
    NetlinkRequest request = AddressRequest(RTM_DELADDR, 0, key, label);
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

int SetPromoteSecondaries(uint32_t index, bool on) {
    ifinfomsg family{};
    // The family setting travels inside IFLA_AF_SPEC, not in the header, which therefore stays
    // AF_UNSPEC.
    family.ifi_family = AF_UNSPEC;
    family.ifi_index = static_cast<int>(index);
    NetlinkRequest request(RTM_SETLINK, 0, &family, sizeof family);
    PromoteSecondariesNest nest;
    nest.value = on ? 1 : 0;
    request.Attribute(IFLA_AF_SPEC, &nest, sizeof nest);
    return Change(request);
}

}  // namespace platform
