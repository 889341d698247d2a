// The running system's tables and changes over route netlink.
#include "netadmin/Kernel.h"

#include "platform/Netchange.h"

namespace netadmin {

// Each method passes its arguments unchanged to the platform function of the same name and returns
// its answer; being virtual, they let a derived Kernel answer instead through the same calls.
bool Kernel::ReadLinks(std::map<uint32_t, platform::LinkState>& links) { return platform::ReadLinks(links); }

bool Kernel::ReadAddresses(const platform::AddressVisitor& visit) { return platform::ReadAddresses(visit); }

int Kernel::AddAddress(const platform::AddressKey& key, const std::string& label) {
    return platform::AddAddress(key, label);
}

int Kernel::DeleteAddress(const platform::AddressKey& key, const std::string& label) {
    return platform::DeleteAddress(key, label);
}

int Kernel::DeleteNeighbour(uint32_t index, uint32_t ip) { return platform::DeleteNeighbour(index, ip); }

int Kernel::SetPromoteSecondaries(uint32_t index, bool on) { return platform::SetPromoteSecondaries(index, on); }

// The function-local static is built on the first call, and every later caller gets that same
// object for the rest of the process.
Kernel& SystemKernel() {
    static Kernel kernel;
    return kernel;
}

}  // namespace netadmin
