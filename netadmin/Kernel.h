// The kernel as the helper meets it: the adapter and address tables it reads and the changes it asks for. Tests put
// one in its place whose answers go astray.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/Rtnetlink.h"

namespace netadmin {

class Kernel {
public:
    virtual ~Kernel() = default;

    virtual bool ReadLinks(std::map<uint32_t, platform::LinkState>& links);
    virtual bool ReadAddresses(const platform::AddressVisitor& visit);
    // Each answers as platform/Netchange.h says: 0, an errno, or platform::kNoAnswer.
    virtual int AddAddress(const platform::AddressKey& key, const std::string& label);
    virtual int DeleteAddress(const platform::AddressKey& key, const std::string& label);
    virtual int DeleteNeighbour(uint32_t index, uint32_t ip);
    virtual int SetPromoteSecondaries(uint32_t index, bool on);
};

// The running system's kernel.
Kernel& SystemKernel();

}  // namespace netadmin
