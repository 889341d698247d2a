/*
 * Parses and builds TFTP datagrams with no state: big-endian words, then zero-terminated strings
 * or payload. The parsers take a raw buffer and its size and return nullopt for anything too short
 * or malformed. ParseRequest relies on SplitStrings for its name, mode and option fields. Each
 * builder returns a new vector.
 */
#include "tests/camsim/TftpWire.h"

#include <algorithm>
#include <cctype>

namespace tessaru::camsim::tftp {

namespace {

// Big-endian; the caller has already checked that two bytes are present.
uint16_t ReadWord(const uint8_t* data) { return static_cast<uint16_t>(data[0] << 8 | data[1]); }

void AppendWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void AppendText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Splits the zero-terminated strings after the opcode; a last string without its zero byte is malformed.
std::optional<std::vector<std::string>> SplitStrings(const uint8_t* data, size_t size) {
    std::vector<std::string> strings;
    size_t start = kOpcodeSize;
    // 00 01 "a" 00 "octet" 00 gives {"a", "octet"}. Two adjacent zeros give an empty string, and a
    // bare opcode gives an empty list.
    while (start < size) {
        const uint8_t* end = std::find(data + start, data + size, uint8_t{0});
        if (end == data + size) return std::nullopt;
        strings.emplace_back(reinterpret_cast<const char*>(data + start), static_cast<size_t>(end - (data + start)));
        start = static_cast<size_t>(end - data) + 1;
    }
    return strings;
}

std::string Lower(std::string text) {
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::optional<Opcode> PeekOpcode(const uint8_t* data, size_t size) {
    if (size < kOpcodeSize) return std::nullopt;
    // Any 16-bit value is cast, including ones outside the enum, so callers must compare.
    return static_cast<Opcode>(ReadWord(data));
}

std::optional<Request> ParseRequest(const uint8_t* data, size_t size) {
    auto opcode = PeekOpcode(data, size);
    if (!opcode || (*opcode != Opcode::kReadRequest && *opcode != Opcode::kWriteRequest)) return std::nullopt;
    auto strings = SplitStrings(data, size);
    // A file name and a mode are required, then options in pairs. An odd count, meaning a name
    // without a value, is rejected.
    if (!strings || strings->size() < 2 || strings->size() % 2 != 0) return std::nullopt;
    Request request;
    request.opcode = *opcode;
    request.file = (*strings)[0];
    request.mode = (*strings)[1];
    for (size_t i = 2; i + 1 < strings->size(); i += 2) request.options.emplace_back((*strings)[i], (*strings)[i + 1]);
    return request;
}

std::optional<uint16_t> ParseBlock(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) return std::nullopt;
    // Bytes 2 and 3, which hold the error code when the datagram is an ERROR.
    return ReadWord(data + kOpcodeSize);
}

std::optional<std::string> FindOption(const Request& request, const std::string& name) {
    for (const auto& [key, value] : request.options) {
        // Both names are lowered on every comparison; when a name is repeated, the first one wins.
        if (Lower(key) == Lower(name)) return value;
    }
    return std::nullopt;
}

Bytes BuildData(uint16_t block, const uint8_t* payload, size_t size) {
    Bytes out;
    out.reserve(kHeaderSize + size);
    AppendWord(out, static_cast<uint16_t>(Opcode::kData));
    AppendWord(out, block);
    out.insert(out.end(), payload, payload + size);
    return out;
}

Bytes BuildAck(uint16_t block) {
    Bytes out;
    AppendWord(out, static_cast<uint16_t>(Opcode::kAck));
    AppendWord(out, block);
    return out;
}

Bytes BuildError(ErrorCode code, const std::string& text) {
    Bytes out;
    AppendWord(out, static_cast<uint16_t>(Opcode::kError));
    AppendWord(out, static_cast<uint16_t>(code));
    AppendText(out, text);
    return out;
}

Bytes BuildOptionAck(const std::vector<std::pair<std::string, std::string>>& options) {
    Bytes out;
    AppendWord(out, static_cast<uint16_t>(Opcode::kOptionAck));
    // Names and values are written in the given order, each ended by a zero byte.
    for (const auto& [name, value] : options) {
        AppendText(out, name);
        AppendText(out, value);
    }
    return out;
}

}  // namespace tessaru::camsim::tftp
