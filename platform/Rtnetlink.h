// Route netlink reads and address keys shared by the window and the address helper (its changes: Netchange.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace platform {

// One IPv4 address of an adapter: adapter index, address in network byte order, prefix length.
struct AddressKey {
    uint32_t index = 0;
    uint32_t ip = 0;
    uint8_t prefix = 0;
    auto operator<=>(const AddressKey&) const = default;
};

struct LinkState {
    std::string name;
    std::string alias;
    bool loopback = false;
    bool connected = false;           // up, with a carrier
    bool promoteSecondaries = false;  // the adapter's own IPv4 setting (the namespace's "all" may add to it)
};

// One IPv4 address as the kernel lists it.
struct AddressRecord {
    AddressKey key;  // on a point-to-point link, the local end
    // IFA_ADDRESS: the peer's on a point-to-point address, else the local one. The kernel places the address in the
    // network of this one, for which address of a network came first and which go when that one is deleted.
    uint32_t networkAddress = 0;
    std::string label;
    bool secondary = false;  // another address of its network came first: deleting that one takes this along
    uint32_t created = 0;    // creation stamp, hundredths of a second since boot
};

// Every adapter by index, loopback included; false when the list cannot be read.
bool ReadLinks(std::map<uint32_t, LinkState>& links);

using AddressVisitor = std::function<void(const AddressRecord&)>;

// Every IPv4 address of every adapter; false when the table cannot be read.
bool ReadAddresses(const AddressVisitor& visit);

// Masks and prefixes; masks in network byte order.
uint32_t MaskOfPrefix(uint32_t prefix);
// The prefix length of a contiguous mask; false for a mask with holes.
bool PrefixOfMask(uint32_t mask, uint8_t& prefix);

}  // namespace platform
