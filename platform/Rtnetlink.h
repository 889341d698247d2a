// Route netlink reads and address keys shared by the window and the address helper (its changes: Netchange.h).
#pragma once

#include <cstdint>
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
    bool connected = false;  // up, with a carrier
};

// Every adapter by index, loopback included; false when the list cannot be read.
bool ReadLinks(std::map<uint32_t, LinkState>& links);

// Masks and prefixes; masks in network byte order.
uint32_t MaskOfPrefix(uint32_t prefix);
// The prefix length of a contiguous mask; false for a mask with holes.
bool PrefixOfMask(uint32_t mask, uint8_t& prefix);

}  // namespace platform
