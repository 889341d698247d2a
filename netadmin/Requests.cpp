// Request lines of the helper, checked word by word.
#include "netadmin/Requests.h"

#include <arpa/inet.h>

#include <array>
#include <limits>
#include <vector>

#include "platform/Netadminprotocol.h"
#include "platform/Rtnetlink.h"

namespace netadmin {

namespace {

constexpr size_t kAddressWords = 4;  // verb, index, address, mask
constexpr size_t kArpWords = 3;      // verb, index, address
constexpr size_t kMaxIndexDigits = 10;
// Ten digits reach 9,999,999,999, past uint32_t, but Decimal accumulates in 64 bits, so this bound
// rejects the excess without overflow.
constexpr uint32_t kMaxIndex = std::numeric_limits<int32_t>::max();  // the kernel's index is an int
constexpr size_t kOctets = 4;
constexpr size_t kMaxOctetDigits = 3;
constexpr uint32_t kMaxOctet = 255;
constexpr uint32_t kDecimal = 10;
constexpr int kOctetBits = 8;

// First octets of the address blocks no adapter change may use.
constexpr uint32_t kThisNetwork = 0;
constexpr uint32_t kLoopback = 127;
constexpr uint32_t kFirstMulticast = 224;
constexpr uint32_t kFirstReserved = 240;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

// Splits on every separator, so doubled, leading or trailing separators give empty words that fail
// their later checks; even an empty line yields one word, so words.front() always exists.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(platform::netadmin::kSeparator, start);
        words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return words;
        start = end + 1;
    }
}

// Plain decimal digits, no sign and no leading zero (but "0" itself).
bool Decimal(std::string_view text, size_t maxDigits, uint64_t& value) {
    // The length check also bounds the value, so it cannot overflow; "0" passes, while "00" and
    // "01" fail.
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0')) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * kDecimal + static_cast<uint64_t>(c - '0');
    }
    return true;
}

bool Index(std::string_view text, uint32_t& index) {
    uint64_t value = 0;
    // The accepted range is 1 to 2147483647.
    if (!Decimal(text, kMaxIndexDigits, value) || value == 0 || value > kMaxIndex) return false;
    index = static_cast<uint32_t>(value);
    return true;
}

// Four decimal octets; the value in host order.
bool Dotted(std::string_view text, uint32_t& host) {
    std::array<std::string_view, kOctets> octets;
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        // Checked before storing, so a fifth part such as the 5 in "1.2.3.4.5" returns false
        // instead of writing past the array.
        if (count == kOctets) return false;
        octets[count++] = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Fewer parts, as in "1.2.3", fail here.
    if (count != kOctets) return false;
    host = 0;
    for (const std::string_view octet : octets) {
        uint64_t value = 0;
        if (!Decimal(octet, kMaxOctetDigits, value) || value > kMaxOctet) return false;
        host = (host << kOctetBits) | static_cast<uint32_t>(value);
    }
    return true;
}

// Why an address may not be used, or nothing when it may.
const char* AddressProblem(uint32_t host) {
    const uint32_t first = host >> (kOctets - 1) * kOctetBits;
    if (host == kLimitedBroadcast) return "broadcast address";
    if (first == kThisNetwork) return "unspecified address";
    if (first == kLoopback) return "loopback address";
    if (first >= kFirstMulticast && first < kFirstReserved) return "multicast address";
    if (first >= kFirstReserved) return "reserved address";
    return nullptr;
}

// Returns false so callers can refuse in a single return statement.
bool Refuse(std::string& refusal, const char* reason) {
    refusal = reason;
    return false;
}

bool ParseAddress(std::string_view text, Request& request, std::string& refusal) {
    uint32_t host = 0;
    if (!Dotted(text, host)) return Refuse(refusal, "malformed address");
    if (const char* problem = AddressProblem(host)) return Refuse(refusal, problem);
    request.ip = htonl(host);
    return true;
}

bool ParseMask(std::string_view text, Request& request, std::string& refusal) {
    uint32_t host = 0;
    if (!Dotted(text, host)) return Refuse(refusal, "malformed mask");
    // The window's temporary networks are /24: any other mask could route more than them, or none.
    if (text != platform::netadmin::kMask) return Refuse(refusal, "mask other than 255.255.255.0");
    request.mask = htonl(host);
    platform::PrefixOfMask(request.mask, request.prefix);
    const uint32_t hostPart = ntohl(request.ip) & ~host;
    if (hostPart == 0) return Refuse(refusal, "network address");
    if (hostPart == ~host) return Refuse(refusal, "broadcast address");
    return true;
}

}  // namespace

// On refusal, request may already be partly filled.
bool ParseRequest(std::string_view line, Request& request, std::string& refusal) {
    const std::vector<std::string_view> words = Words(line);
    const std::string_view verb = words.front();
    if (verb == platform::netadmin::kAdd) {
        request.kind = Request::Kind::kAdd;
    } else if (verb == platform::netadmin::kDelete) {
        request.kind = Request::Kind::kDelete;
    } else if (verb == platform::netadmin::kDeleteArp) {
        request.kind = Request::Kind::kDeleteArp;
    } else {
        return Refuse(refusal, "unknown request");
    }
    const bool arp = request.kind == Request::Kind::kDeleteArp;
    // The count is checked only after the verb is known, so an unknown verb is reported as such
    // whatever its length.
    if (words.size() != (arp ? kArpWords : kAddressWords)) return Refuse(refusal, "malformed request");
    if (!Index(words[1], request.index)) return Refuse(refusal, "malformed adapter index");
    if (!ParseAddress(words[2], request, refusal)) return false;
    // An ARP deletion takes no mask, so its mask and prefix keep their defaults.
    return arp || ParseMask(words[3], request, refusal);
}

}  // namespace netadmin
