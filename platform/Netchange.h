// The adapter changes over route netlink; they need CAP_NET_ADMIN, which only the address helper holds, so only it
// links them (the window asks it through Netadminclient.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Rtnetlink.h"

namespace platform {

// Each answers 0 on success, else the kernel's (or the socket's) errno, or kNoAnswer (Netlink.h) when the request
// was sent but its answer could not be read.
// The label names the address in the kernel's list; a delete takes only the address that carries it.
int AddAddress(const AddressKey& key, const std::string& label);
int DeleteAddress(const AddressKey& key, const std::string& label);
int DeleteNeighbour(uint32_t index, uint32_t ip);
// The adapter's promote_secondaries setting: on, deleting the first address of a network keeps the others.
int SetPromoteSecondaries(uint32_t index, bool on);

}  // namespace platform
