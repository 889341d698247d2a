// Capabilities through the raw system calls: no library is needed for these few.
#include "netadmin/Privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace netadmin {

namespace {

constexpr uint32_t kWordBits = 32;
constexpr int kWords = _LINUX_CAPABILITY_U32S_3;

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[kWords]{};
};

bool Read(Capabilities& caps) { return syscall(SYS_capget, &caps.header, caps.data) == 0; }
bool Write(Capabilities& caps) { return syscall(SYS_capset, &caps.header, caps.data) == 0; }

// Every other capability out of the bounding set; this needs CAP_SETPCAP, which only root brings along. Without
// it the set stays, which no_new_privs and a helper that never starts a program make harmless.
void NarrowBoundingSet() {
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
        if (cap != CAP_NET_ADMIN) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    }
}

}  // namespace

bool KeepOnlyNetAdmin() {
    Capabilities caps;
    if (!Read(caps)) return false;
    const int word = CAP_NET_ADMIN / kWordBits;
    const uint32_t bit = uint32_t{1} << (CAP_NET_ADMIN % kWordBits);
    const bool held = (caps.data[word].permitted & bit) != 0;
    NarrowBoundingSet();
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) return false;
    for (auto& set : caps.data) set = {};
    if (held) {
        caps.data[word].effective = bit;
        caps.data[word].permitted = bit;
    }
    return Write(caps) && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

}  // namespace netadmin
