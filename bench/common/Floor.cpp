/*
 * TFTP helpers for a bench: read-request datagrams, repeated bare exchanges with a UDP server, and
 * loopback addresses.
 */
#include "bench/common/Floor.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaru::bench {

namespace {

constexpr char kBlockSize[] = "1450";
constexpr ssize_t kRegisterData = 6;  // DATA opcode, block 1 and the 16-bit value
constexpr timeval kAnswerWait{2, 0};

}  // namespace

std::string ReadRequest(const std::string& file) {
    using namespace std::string_literals;
    // Opcode 1, file name, netascii mode and the blksize option, each closed by a zero byte; the s
    // literals keep the embedded zeros.
    return "\0\1"s + file + "\0netascii\0blksize\0"s + kBlockSize + '\0';
}

bool BareExchanges(const sockaddr_in& server, int count, const std::function<std::string(int)>& request) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    // Each recv waits at most two seconds, so a silent server fails the exchange instead of
    // hanging it.
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &kAnswerWait, sizeof kAnswerWait);
    const auto* to = reinterpret_cast<const sockaddr*>(&server);
    const char ack0[] = {0, 4, 0, 0};
    const char ack1[] = {0, 4, 0, 1};
    char buffer[2048];
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const std::string datagram = request(i);
        sendto(sock, datagram.data(), datagram.size(), 0, to, sizeof server);
        ok = recv(sock, buffer, sizeof buffer, 0) > 0;
        sendto(sock, ack0, sizeof ack0, 0, to, sizeof server);
        // Any answer to the request counts; after the block-0 acknowledgement only a six-byte
        // reply passes, and the first failure ends the loop.
        ok = ok && recv(sock, buffer, sizeof buffer, 0) == kRegisterData;
        sendto(sock, ack1, sizeof ack1, 0, to, sizeof server);
    }
    close(sock);
    return ok;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace tessaru::bench
