/*
 * Implements a minimal TFTP client on one UDP socket, which sends each packet once and never
 * retransmits. Read and Write send a request to port 69 and then send every later packet to
 * whichever address answered. Next wraps Receive and ends a transfer on a time-out or an ERROR,
 * and it records every datagram in ProbeResult.received. Each datagram's time is measured from the
 * start of the whole transfer.
 */
#include "tests/camsim/TftpProbe.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessaru::camsim::test {

namespace {

constexpr uint16_t kRead = 1, kWrite = 2, kData = 3, kAck = 4, kError = 5, kOptionAck = 6;

// Four bytes, big-endian: Word(4, 1) gives 00 04 00 01.
std::vector<uint8_t> Word(uint16_t opcode, uint16_t value) {
    return {static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

}  // namespace

// A datagram too short for the field reads as 0, which matches no opcode the transfers look for.
uint16_t Datagram::Opcode() const { return bytes.size() < 2 ? 0 : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }
uint16_t Datagram::Block() const { return bytes.size() < 4 ? 0 : static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }

TftpProbe::TftpProbe(const std::string& server) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("probe: socket");
    server_.sin_family = AF_INET;
    server_.sin_port = htons(69);
    inet_pton(AF_INET, server.c_str(), &server_.sin_addr);
}

TftpProbe::~TftpProbe() { close(socket_); }

void TftpProbe::Send(const std::vector<uint8_t>& bytes, const sockaddr_in& to) {
    sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void TftpProbe::SendRequest(uint16_t opcode, const std::string& file, std::optional<unsigned> blockSize) {
    // The high byte is 0 because every opcode fits in one byte.
    std::vector<uint8_t> request = {0, static_cast<uint8_t>(opcode)};
    auto add = [&request](const std::string& text) {
        request.insert(request.end(), text.begin(), text.end());
        request.push_back(0);
    };
    add(file);
    // The mode is always octet, and blksize is sent only when a size is given.
    add("octet");
    if (blockSize) {
        add("blksize");
        add(std::to_string(*blockSize));
    }
    Send(request, server_);
}

std::optional<Datagram> TftpProbe::Receive(unsigned waitMs, std::chrono::steady_clock::time_point start) {
    pollfd p{socket_, POLLIN, 0};
    // Each datagram gets its own waitMs; poll returns 0 when that time passes with nothing
    // received.
    if (poll(&p, 1, static_cast<int>(waitMs)) != 1) return std::nullopt;
    Datagram d;
    d.bytes.resize(65536);
    socklen_t length = sizeof d.from;
    const ssize_t n =
        recvfrom(socket_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&d.from), &length);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<size_t>(n));
    // Measured from the start of the transfer, not from the previous datagram.
    d.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return d;
}

std::optional<Datagram> TftpProbe::Next(ProbeResult& result, unsigned waitMs,
                                        std::chrono::steady_clock::time_point start) {
    auto d = Receive(waitMs, start);
    if (!d) {
        result.timedOut = true;
        return std::nullopt;
    }
    result.received.push_back(*d);
    if (d->Opcode() == kError) {
        result.error = d->Block();
        return std::nullopt;
    }
    return d;
}

unsigned TftpProbe::AgreedBlockSize(const Datagram& optionAck) {
    // "blksize", 0, digits, 0
    const std::string text(optionAck.bytes.begin() + 2, optionAck.bytes.end());
    // Skips the opcode and the option name up to its zero byte, then parses the digits after it,
    // so blksize must be the first option. For example, 00 06 "blksize" 00 "1450" 00 gives 1450.
    return static_cast<unsigned>(std::atoi(text.c_str() + text.find('\0') + 1));
}

ProbeResult TftpProbe::Read(const std::string& file, std::optional<unsigned> blockSize, unsigned waitMs) {
    ProbeResult result;
    const auto start = std::chrono::steady_clock::now();
    SendRequest(kRead, file, blockSize);
    for (;;) {
        auto d = Next(result, waitMs, start);
        if (!d) return result;
        if (d->Opcode() == kOptionAck) {
            result.blockSize = AgreedBlockSize(*d);
            // ACK 0 answers the option acknowledgement, and it is what starts the server's DATA.
            Send(Word(kAck, 0), d->from);
            continue;
        }
        // Any other opcode is recorded but otherwise ignored, and the loop waits again.
        if (d->Opcode() != kData) continue;
        Send(Word(kAck, d->Block()), d->from);
        // Blocks are placed by their number, so a repeated block rewrites the same bytes. With
        // size 1450, block 3 starts at offset 2900.
        const size_t offset = static_cast<size_t>(d->Block() - 1) * result.blockSize;
        if (result.data.size() < offset + d->PayloadSize()) result.data.resize(offset + d->PayloadSize());
        std::copy(d->bytes.begin() + 4, d->bytes.end(), result.data.begin() + static_cast<long>(offset));
        // A payload shorter than the agreed size, zero included, ends the read once it has been
        // acknowledged.
        if (d->PayloadSize() < result.blockSize) return result;
    }
}

ProbeResult TftpProbe::Write(const std::string& file, const std::vector<uint8_t>& data,
                             std::optional<unsigned> blockSize, unsigned waitMs) {
    ProbeResult result;
    const auto start = std::chrono::steady_clock::now();
    SendRequest(kWrite, file, blockSize);
    // block is the number of the last DATA sent, and 0 before the first one.
    uint16_t block = 0;
    size_t offset = 0;
    bool lastSent = false;
    for (;;) {
        auto d = Next(result, waitMs, start);
        if (!d) return result;
        bool next = false;
        // An option acknowledgement counts only before the first block. An ACK counts only for the
        // block just sent, so stale or repeated ACKs are skipped.
        if (d->Opcode() == kOptionAck && block == 0) {
            result.blockSize = AgreedBlockSize(*d);
            next = true;
        } else if (d->Opcode() == kAck && d->Block() == block) {
            next = true;
        }
        if (!next) continue;
        // The ACK of the final short block ends the write.
        if (lastSent) return result;
        // With 3000 bytes and size 1450, the blocks are 1450, 1450 and 100, and the last is short.
        // With 2900 bytes, a third, empty block is sent to mark the end.
        const size_t size = std::min<size_t>(result.blockSize, data.size() - offset);
        std::vector<uint8_t> packet = Word(kData, ++block);
        packet.insert(packet.end(), data.begin() + static_cast<long>(offset),
                      data.begin() + static_cast<long>(offset + size));
        // Sent to whoever answered, which is the server's transfer port rather than port 69.
        Send(packet, d->from);
        offset += size;
        lastSent = size < result.blockSize;
    }
}

void TftpProbe::SendReadRequest(const std::string& file, std::optional<unsigned> blockSize) {
    SendRequest(kRead, file, blockSize);
}

// Each wait starts afresh, so this returns only after a gap of waitMs with nothing arriving.
std::vector<Datagram> TftpProbe::Listen(unsigned waitMs) {
    std::vector<Datagram> all;
    const auto start = std::chrono::steady_clock::now();
    while (auto d = Receive(waitMs, start)) all.push_back(*d);
    return all;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tessaru::camsim::test
