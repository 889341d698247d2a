// The three adapter changes over route netlink; they need CAP_NET_ADMIN, which only the address helper holds, so
// only it links them (the window asks it through Netadminclient.h).
#pragma once

#include <cstdint>

#include "platform/Rtnetlink.h"

namespace platform {

// Each answers 0 on success, else the kernel's (or the socket's) errno.
int AddAddress(const AddressKey& key);
int DeleteAddress(const AddressKey& key);
int DeleteNeighbour(uint32_t index, uint32_t ip);

}  // namespace platform
