// Camera discovery over a UDP broadcast.
#include "discovery/Setcamera.h"

#include <sys/time.h>

#include <algorithm>

#include "foundation/Gutil.h"
#include "network/Gidudpbase.h"
#include "network/Gidutils.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kMagic = "Korvent_Optics-Tolvik";  // leads every request and every reply
constexpr int32_t kDiscoveryPort = 69;
constexpr char kMessageType = 0x01;
constexpr size_t kReceiveBufferSize = 128;
// After the magic: the type byte, the six MAC bytes, the four IPv4 bytes.
constexpr size_t kReplyBodyLength = 1 + TolvikAddr::kMacLength + TolvikAddr::kIpLength;
constexpr size_t kReplyMacOffset = 0;
constexpr size_t kReplyIpOffset = TolvikAddr::kMacLength;
constexpr uint8_t kFirstMulticastByte = 224;
constexpr uint8_t kLastMulticastByte = 239;
constexpr int kDecimalRadix = 10;

// Milliseconds wrapping at 2^32 like the platform's tick counter. The periods are spent in real socket
// waits, so they are measured on the system clock whatever clock a test has put in place.
uint32_t TickCount() {
    static SystemClock clock;
    return static_cast<uint32_t>(clock.MonotonicMs());
}

// 0.0.0.0, 255.255.255.255 and multicast addresses can name no camera; a reply giving one is not a camera's.
bool IsCameraAddress(const TolvikAddr& address) {
    const uint8_t* ip = address.bytes + TolvikAddr::kIpOffset;
    const bool none = std::all_of(ip, ip + TolvikAddr::kIpLength, [](uint8_t b) { return b == 0; });
    const bool all = std::all_of(ip, ip + TolvikAddr::kIpLength, [](uint8_t b) { return b == 0xFF; });
    const bool multicast = ip[0] >= kFirstMulticastByte && ip[0] <= kLastMulticastByte;
    return !none && !all && !multicast;
}

}  // namespace

bool CompareTolvikAddr::operator()(const TolvikAddr& a, const TolvikAddr& b) const {
    const uint8_t* macA = a.bytes + TolvikAddr::kMacOffset;
    const uint8_t* macB = b.bytes + TolvikAddr::kMacOffset;
    return std::lexicographical_compare(macA, macA + TolvikAddr::kMacLength, macB, macB + TolvikAddr::kMacLength);
}

GString AddrToString(const TolvikAddr& address) {
    GString text;
    for (size_t i = 0; i < TolvikAddr::kIpLength; ++i) {
        if (i != 0) text += '.';
        text += NumberToString(static_cast<unsigned>(address.bytes[TolvikAddr::kIpOffset + i]), kDecimalRadix);
    }
    return text;
}

SetCamera::SetCamera() : magic(kMagic), port(kDiscoveryPort) {}

SetCamera::~SetCamera() { cameras.clear(); }

int SetCamera::Discover(int tries, int timeoutMs) {
    // Read as unsigned, a negative time-out would be some 49 days and negative tries four billion broadcasts.
    const uint32_t periods = tries < 0 ? 1 : static_cast<uint32_t>(tries);
    const uint32_t timeout = timeoutMs < 0 ? 0 : static_cast<uint32_t>(timeoutMs);
    const timeval wait = MsToTimeValue(timeout);
    GIdUDPBase socket;
    GString request = magic;
    request += kMessageType;
    cameras.clear();
    uint32_t last = TickCount();
    uint32_t expired = 0;
    socket.SendBroadcast(request.data(), static_cast<int>(request.size()), port);
    GString buffer;
    for (;;) {
        try {
            const uint32_t now = TickCount();
            if (now - last > timeout) {
                if (++expired >= periods) break;
                socket.SendBroadcast(request.data(), static_cast<int>(request.size()), port);
                last = now;
            }
            buffer.resize(kReceiveBufferSize);
            const int received = socket.Receive(buffer.data(), static_cast<int>(kReceiveBufferSize), wait);
            buffer.resize(static_cast<size_t>(received));
            ParseReply(std::string_view(buffer.data(), buffer.size()), cameras);
        } catch (const GIdException&) {
            // A time-out, a lost or empty datagram or a failed resend: go on with the next pass.
        }
    }
    return static_cast<int>(cameras.size());
}

void SetCamera::ParseReply(std::string_view datagram, TolvikAddrSet& into) {
    if (!StripMagic(datagram) || datagram.size() < kReplyBodyLength) return;
    if (datagram.front() != kMessageType) return;
    datagram.remove_prefix(1);
    const TolvikAddr address = DecodeAddress(datagram);
    if (!IsCameraAddress(address)) return;
    into.insert(TolvikAddrInherit(address));  // a MAC address already present keeps its first reply
}

bool SetCamera::StripMagic(std::string_view& datagram) {
    if (!datagram.starts_with(kMagic)) return false;
    datagram.remove_prefix(std::string_view(kMagic).size());
    return true;
}

TolvikAddr SetCamera::DecodeAddress(std::string_view body) {
    TolvikAddr address;
    std::copy_n(body.data() + kReplyMacOffset, TolvikAddr::kMacLength, address.bytes + TolvikAddr::kMacOffset);
    std::copy_n(body.data() + kReplyIpOffset, TolvikAddr::kIpLength, address.bytes + TolvikAddr::kIpOffset);
    return address;
}
