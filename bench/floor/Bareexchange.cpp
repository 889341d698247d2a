/*
 * Carries out one register-sized TFTP read over a plain UDP datagram socket and builds the server
 * addresses it is sent to. The constructor opens the socket and gives it a one-second receive
 * limit, which every recv in Read needs so that a missing answer ends the exchange instead of
 * blocking. Read then walks request, OACK, ACK 0, DATA 1 and ACK 1 in that fixed order on that one
 * socket, checking each answer only by its opcode byte and, for DATA, its block number.
 */
#include "bench/floor/Bareexchange.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr uint8_t kReadRequest = 1;
constexpr uint8_t kData = 3;
constexpr uint8_t kAck = 4;
constexpr uint8_t kOptionAck = 6;
constexpr size_t kHeader = 4;                             // opcode and block number
constexpr char kOptions[] = "netascii\0blksize\0001450";  // mode, then the block-size option, each NUL-ended
constexpr size_t kBufferSize = 2048;

bool Send(int sock, const sockaddr_in& to, const char* data, size_t size) {
    return sendto(sock, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(size);
}

}  // namespace

BareExchange::BareExchange() : sock_(socket(AF_INET, SOCK_DGRAM, 0)) {
    const timeval limit{1, 0};
    setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

BareExchange::~BareExchange() { close(sock_); }

int BareExchange::Read(const sockaddr_in& server, const std::string& file) {
    std::string request{0, static_cast<char>(kReadRequest)};
    request += file;
    request.push_back('\0');
    // Appending sizeof kOptions bytes keeps the final NUL, so the options end NUL-terminated as
    // TFTP needs; the options are 22 bytes, so a request for file "a" is 2 + 1 + 1 + 22 = 26
    // bytes.
    request.append(kOptions, sizeof kOptions);
    const char ack0[] = {0, kAck, 0, 0};
    const char ack1[] = {0, kAck, 0, 1};
    char buffer[kBufferSize];
    if (!Send(sock_, server, request.data(), request.size())) return -1;
    if (recv(sock_, buffer, sizeof buffer, 0) < 2 || buffer[1] != kOptionAck) return -1;
    if (!Send(sock_, server, ack0, sizeof ack0)) return -1;
    const ssize_t data = recv(sock_, buffer, sizeof buffer, 0);
    // Only the low bytes of opcode and block number are checked; a 6-byte DATA datagram returns 6
    // - 4 = 2 payload bytes.
    if (data < static_cast<ssize_t>(kHeader) || buffer[1] != kData || buffer[3] != 1) return -1;
    if (!Send(sock_, server, ack1, sizeof ack1)) return -1;
    return static_cast<int>(data - kHeader);
}

sockaddr_in LocalService(const char* address, int port) {
    sockaddr_in service{};
    service.sin_family = AF_INET;
    inet_pton(AF_INET, address, &service.sin_addr);
    // The port is stored in network byte order; inet_pton has already put the address in that
    // order.
    service.sin_port = htons(static_cast<uint16_t>(port));
    return service;
}
