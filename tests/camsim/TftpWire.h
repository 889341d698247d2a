// The simulated camera's own TFTP packet layer: request parsing and packet building, nothing shared with network/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaru::camsim::tftp {

using Bytes = std::vector<uint8_t>;

enum class Opcode : uint16_t { kReadRequest = 1, kWriteRequest = 2, kData = 3, kAck = 4, kError = 5, kOptionAck = 6 };

// RFC 1350 error codes; 8 is RFC 2347's refused option.
enum class ErrorCode : uint16_t {
    kNotDefined = 0,
    kFileNotFound = 1,
    kAccessViolation = 2,
    kDiskFull = 3,
    kIllegalOperation = 4,
    kUnknownTransfer = 5,
    kOptionRefused = 8,
};

constexpr size_t kOpcodeSize = 2;
constexpr size_t kHeaderSize = 4;            // opcode and block number
constexpr unsigned kDefaultBlockSize = 512;  // RFC 1350, when no option is asked
constexpr unsigned kMinBlockSize = 8;        // RFC 2348
constexpr unsigned kMaxBlockSize = 65464;    // RFC 2348
constexpr const char* kBlockSizeOption = "blksize";

struct Request {
    Opcode opcode = Opcode::kReadRequest;
    std::string file;
    std::string mode;
    std::vector<std::pair<std::string, std::string>> options;  // as sent, names in the client's case
};

// The opcode of any datagram of at least two bytes.
std::optional<Opcode> PeekOpcode(const uint8_t* data, size_t size);

// A read or write request: name, mode and option pairs, each ended by a zero byte. Anything malformed is nullopt.
std::optional<Request> ParseRequest(const uint8_t* data, size_t size);

// Block number of a DATA or ACK datagram.
std::optional<uint16_t> ParseBlock(const uint8_t* data, size_t size);

// The value of an option, its name compared without regard to case.
std::optional<std::string> FindOption(const Request& request, const std::string& name);

Bytes BuildData(uint16_t block, const uint8_t* payload, size_t size);
Bytes BuildAck(uint16_t block);
Bytes BuildError(ErrorCode code, const std::string& text);
Bytes BuildOptionAck(const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace tessaru::camsim::tftp
