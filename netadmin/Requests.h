// The helper's requests: parsing one line and checking its values before anything is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netadmin {

struct Request {
    enum class Kind { kAdd, kDelete, kDeleteArp };
    Kind kind = Kind::kAdd;
    uint32_t index = 0;
    uint32_t ip = 0;      // network byte order
    uint32_t mask = 0;    // network byte order; none for kDeleteArp
    uint8_t prefix = 32;  // of the mask
};

// Parses a line without its line end: exact words with single spaces, a decimal adapter index, dotted-decimal
// addresses without leading zeros. False with the reason when the line is malformed or names an address no adapter
// change may use (unspecified, loopback, multicast, broadcast or reserved) or a mask other than 255.255.255.0.
bool ParseRequest(std::string_view line, Request& request, std::string& refusal);

}  // namespace netadmin
