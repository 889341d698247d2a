// The discovery reply parser on a run of arbitrary datagrams, each led by its length in one byte: the camera set
// holds the first valid reply of each MAC address, and nothing else.
#include <algorithm>
#include <map>
#include <string>

#include "discovery/Setcamera.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr char kMagic[] = "Korvent_Optics-Tolvik";
constexpr size_t kMagicLength = sizeof kMagic - 1;
constexpr size_t kReplyLength = 32;
constexpr char kReplyType = 0x01;
constexpr size_t kMacAt = 22;
constexpr size_t kIpAt = 28;

// A reply as a camera sends it: the magic, type 1, six MAC bytes and an address that can name a camera.
bool IsValidReply(const std::string& d) {
    if (d.size() < kReplyLength || d.compare(0, kMagicLength, kMagic) != 0 || d[kMagicLength] != kReplyType)
        return false;
    const auto ip = [&](size_t i) { return static_cast<uint8_t>(d[kIpAt + i]); };
    const bool none = ip(0) == 0 && ip(1) == 0 && ip(2) == 0 && ip(3) == 0;
    const bool all = ip(0) == 0xFF && ip(1) == 0xFF && ip(2) == 0xFF && ip(3) == 0xFF;
    const bool multicast = ip(0) >= 224 && ip(0) <= 239;
    return !none && !all && !multicast;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    TolvikAddrSet cameras;
    std::map<std::string, std::string> firstByMac;  // MAC bytes -> IPv4 bytes of the first valid reply
    while (!input.AtEnd()) {
        const std::string datagram = input.Counted();
        SetCamera::ParseReply(datagram, cameras);
        if (IsValidReply(datagram)) firstByMac.emplace(datagram.substr(kMacAt, 6), datagram.substr(kIpAt, 4));
    }

    fuzz::Check(cameras.size() == firstByMac.size(), "one camera per MAC address of a valid reply");
    auto expected = firstByMac.begin();
    for (const TolvikAddrInherit& camera : cameras) {
        const auto* b = reinterpret_cast<const char*>(camera.bytes);
        fuzz::Check(std::string(b + TolvikAddr::kMacOffset, 6) == expected->first, "cameras in MAC order");
        fuzz::Check(std::string(b + TolvikAddr::kIpOffset, 4) == expected->second, "the first reply's address");
        ++expected;
    }
    return 0;
}
