// The address helper's request lines on arbitrary bytes, which reach it from the window's pipe (or whoever runs it):
// the bytes are cut into lines as the line format says, in pieces of any size, and every line the helper accepts is
// its own one spelling (words, decimal index, dotted-decimal address and mask, rebuilt here from the values) and names
// an address an adapter change may use, with the one mask 255.255.255.0.
#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "netadmin/Linereader.h"
#include "netadmin/Requests.h"
#include "platform/Netadminprotocol.h"

namespace {

constexpr size_t kMaxLength = platform::netadmin::kMaxRequestLength;
constexpr uint32_t kMaxIndex = 0x7FFFFFFF;

// The lines, with kOverlong for an overlong one's report.
using Lines = std::vector<std::string>;
const std::string kOverlong = "(overlong)";

// The line format: a line end ends a line; a line reaching the bound, its line end included, is reported once.
Lines FormatLines(const std::string& bytes) {
    Lines lines;
    size_t start = 0;
    for (;;) {
        const size_t end = bytes.find('\n', start);
        const size_t length = (end == std::string::npos ? bytes.size() : end) - start;
        if (length >= kMaxLength) {
            lines.push_back(kOverlong);
        } else if (end != std::string::npos) {
            lines.push_back(bytes.substr(start, length));
        }
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

Lines ReaderLines(const std::string& bytes, size_t piece) {
    netadmin::LineReader reader(kMaxLength);
    Lines lines;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        std::string line;
        for (auto result = reader.Next(line); result != netadmin::LineReader::Result::kNone; result = reader.Next(line))
            lines.push_back(result == netadmin::LineReader::Result::kLine ? line : kOverlong);
    }
    return lines;
}

std::string Dotted(uint32_t networkOrder) {
    const uint32_t host = ntohl(networkOrder);
    return std::to_string(host >> 24) + "." + std::to_string(host >> 16 & 0xFF) + "." +
           std::to_string(host >> 8 & 0xFF) + "." + std::to_string(host & 0xFF);
}

void CheckAccepted(const std::string& line, const netadmin::Request& request) {
    using Kind = netadmin::Request::Kind;
    const bool arp = request.kind == Kind::kDeleteArp;
    const char* verb = request.kind == Kind::kAdd      ? platform::netadmin::kAdd
                       : request.kind == Kind::kDelete ? platform::netadmin::kDelete
                                                       : platform::netadmin::kDeleteArp;
    std::string spelling = std::string(verb) + " " + std::to_string(request.index) + " " + Dotted(request.ip);
    if (!arp) spelling += " " + Dotted(request.mask);
    if (spelling != line) fuzz::Broken("an accepted line is not its one spelling", line + " | " + spelling);
    fuzz::Check(request.index >= 1 && request.index <= kMaxIndex, "the adapter index is a kernel's index");
    const uint32_t first = ntohl(request.ip) >> 24;
    fuzz::Check(first != 0 && first != 127 && first < 224,
                "the address is not unspecified, loopback, multicast, "
                "reserved or broadcast");
    if (arp) return;
    fuzz::Check(request.mask == htonl(0xFFFFFF00) && request.prefix == 24, "the mask is 255.255.255.0");
    const uint32_t host = ntohl(request.ip) & 0xFF;
    fuzz::Check(host != 0 && host != 0xFF, "the address is neither its network's nor its broadcast address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const size_t piece = input.Byte() % kMaxLength + 1;
    const std::string bytes = input.Rest();
    const Lines lines = ReaderLines(bytes, piece);
    fuzz::Check(lines == FormatLines(bytes), "the reader's lines are the format's, in pieces of any size");
    for (const std::string& line : lines) {
        netadmin::Request request;
        std::string refusal;
        if (line != kOverlong && netadmin::ParseRequest(line, request, refusal)) {
            CheckAccepted(line, request);
        } else if (line != kOverlong) {
            fuzz::Check(!refusal.empty(), "a refused line has a reason");
        }
    }
    return 0;
}
