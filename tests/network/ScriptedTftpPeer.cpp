/*
 * A scripted fake TFTP endpoint for tests, with two UDP sockets on the given host at kernel-chosen
 * ports: one for requests, one for transfers. Start runs a script on its own thread, and the
 * script drives the exchange through the Receive and Send helpers. Every packet received is
 * appended to received, and packets from the transfer socket are also appended to
 * receivedOnTransferPort. A packet arriving on the listen socket makes its sender client_, the
 * destination of every later send. Free functions build and parse packets as a 2-byte big-endian
 * opcode followed by a 2-byte block number or error code.
 */
#include "tests/network/ScriptedTftpPeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tessaru::test {

namespace {

// The other opcodes appear as literals below: 3 for data, 5 for error, 6 for option
// acknowledgement.
constexpr int kReadRequest = 1;
constexpr int kAck = 4;

// Both fields are big-endian; for example, number 258 becomes the bytes 0x01 0x02.
Bytes Header(uint8_t opcode, uint16_t number) {
    return Bytes{'\0', static_cast<char>(opcode), static_cast<char>(number >> 8), static_cast<char>(number & 0xff)};
}

// The address is zeroed, so its port is 0 and the kernel picks a free one. Any failure throws
// instead of returning a bad socket.
int BoundSocket(const char* host) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) throw std::runtime_error("peer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host, &address.sin_addr);
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("peer: cannot bind ") + host);
    return sock;
}

int PortOf(int sock) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

Bytes DataPacket(uint16_t block, const Bytes& payload) { return Header(3, block) + payload; }
Bytes AckPacket(uint16_t block) { return Header(4, block); }
Bytes OackPacket(const Bytes& options) { return Bytes{'\0', '\6'} + options; }
// The length-8 constructor keeps the embedded NUL; BlksizeOack(512) yields 00 06 "blksize" 00
// "512" 00.
Bytes BlksizeOack(unsigned blockSize) { return OackPacket(Bytes("blksize\0", 8) + std::to_string(blockSize) + '\0'); }
Bytes ErrorPacket(uint16_t code, const char* text) { return Header(5, code) + text + '\0'; }

// A packet shorter than 2 bytes yields 0, which no TFTP opcode uses.
int OpcodeOf(const Bytes& packet) { return packet.size() < 2 ? 0 : static_cast<uint8_t>(packet[1]); }
// For an error packet this field holds the error code, which is why ErrorCodesIn reads it through
// BlockOf.
int BlockOf(const Bytes& packet) {
    return packet.size() < 4 ? 0 : (static_cast<uint8_t>(packet[2]) << 8) | static_cast<uint8_t>(packet[3]);
}

std::vector<int> ErrorCodesIn(const std::vector<Bytes>& packets) {
    constexpr int kError = 5;
    std::vector<int> codes;
    for (const Bytes& packet : packets)
        if (OpcodeOf(packet) == kError) codes.push_back(BlockOf(packet));
    return codes;
}

ScriptedTftpPeer::ScriptedTftpPeer(const char* host)
    : listenSock_(BoundSocket(host)), transferSock_(BoundSocket(host)), listenPort_(PortOf(listenSock_)) {}

ScriptedTftpPeer::~ScriptedTftpPeer() {
    // Joining first stops the script thread from using the sockets before they are closed.
    Join();
    close(listenSock_);
    close(transferSock_);
}

void ScriptedTftpPeer::Start(Script script) {
    // Join must be called before a second Start; assigning to a thread that is still joinable
    // calls std::terminate.
    thread_ = std::thread([this, script = std::move(script)] { script(*this); });
}

void ScriptedTftpPeer::Join() {
    if (thread_.joinable()) thread_.join();
}

std::optional<Bytes> ScriptedTftpPeer::ReceiveOn(int sock, int timeoutMs) {
    pollfd wait{sock, POLLIN, 0};
    int ready = 0;
    // A poll interrupted by a signal is retried; a timeout or another error returns nullopt.
    while ((ready = poll(&wait, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return std::nullopt;
    // 70000 bytes exceeds the largest UDP payload, so no datagram is truncated.
    char buffer[70000];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t count = recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (count < 0) return std::nullopt;
    // Only the listen socket updates client_, so replies go to whoever sent the latest request.
    if (sock == listenSock_) client_ = from;
    received.emplace_back(buffer, static_cast<size_t>(count));
    if (sock == transferSock_) receivedOnTransferPort.push_back(received.back());
    return received.back();
}

std::optional<Bytes> ScriptedTftpPeer::ReceiveRequest(int timeoutMs) { return ReceiveOn(listenSock_, timeoutMs); }
std::optional<Bytes> ScriptedTftpPeer::Receive(int timeoutMs) { return ReceiveOn(transferSock_, timeoutMs); }
std::optional<Bytes> ScriptedTftpPeer::ReceiveOnListenPort(int timeoutMs) { return ReceiveOn(listenSock_, timeoutMs); }

void ScriptedTftpPeer::SendOn(int sock, const Bytes& packet) {
    sendto(sock, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
}

void ScriptedTftpPeer::Send(const Bytes& packet) { SendOn(transferSock_, packet); }
void ScriptedTftpPeer::SendFromListenPort(const Bytes& packet) { SendOn(listenSock_, packet); }

void ScriptedTftpPeer::SendFromOtherAddress(const char* host, const Bytes& packet) {
    SendFromClosedPort(host, {packet});
}

// The socket is closed right after sending, so any reply to its port finds nothing listening.
void ScriptedTftpPeer::SendFromClosedPort(const char* host, const std::vector<Bytes>& packets) {
    const int sock = BoundSocket(host);
    for (const Bytes& packet : packets) SendOn(sock, packet);
    close(sock);
}

// Each answer is sent, then the peer waits up to 1 s for one reply on the same socket, which is
// recorded in received, before sending the next answer.
void ScriptedTftpPeer::AnswerFromPortThatCloses(const char* host, const std::vector<Bytes>& answers) {
    const int sock = BoundSocket(host);
    for (const Bytes& answer : answers) {
        SendOn(sock, answer);
        ReceiveOn(sock, 1000);
    }
    close(sock);
}

// Each read gets an OACK from the listen port; ACK 0 brings the whole content as a single DATA
// block 1, and ACK 1 records the name in served. Content shorter than blockSize lets the client
// count that one block as the end of the file. The loop returns early once quietMs passes with no
// packet.
void ScriptedTftpPeer::ServeReads(unsigned blockSize, const std::function<Bytes(const Bytes& name)>& content,
                                  size_t reads, const std::function<void(int request)>& beforeAnswer, int quietMs) {
    Bytes name;
    int requests = 0;
    while (served.size() < reads) {
        const std::optional<Bytes> packet = ReceiveOnListenPort(quietMs);
        if (!packet) return;
        if (OpcodeOf(*packet) == kReadRequest) {
            // The name runs from offset 2 to the first NUL; with no NUL, find yields npos and
            // substr takes the rest of the packet.
            name = packet->substr(2, packet->find('\0', 2) - 2);
            // beforeAnswer receives a 1-based count of the read requests seen so far.
            if (beforeAnswer) beforeAnswer(++requests);
            SendFromListenPort(BlksizeOack(blockSize));
        } else if (OpcodeOf(*packet) == kAck && BlockOf(*packet) == 0) {
            SendFromListenPort(DataPacket(1, content(name)));
        } else if (OpcodeOf(*packet) == kAck && BlockOf(*packet) == 1) {
            served.push_back(name);
        }
    }
}

void ScriptedTftpPeer::Drain(int quietMs) {
    for (;;) {
        pollfd waits[2] = {{transferSock_, POLLIN, 0}, {listenSock_, POLLIN, 0}};
        // Both sockets are read until they stay silent together for quietMs, and each packet is
        // recorded through ReceiveOn.
        if (poll(waits, 2, quietMs) <= 0) return;
        if (waits[0].revents != 0) ReceiveOn(transferSock_, 0);
        if (waits[1].revents != 0) ReceiveOn(listenSock_, 0);
    }
}

void ScriptedTftpPeer::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace tessaru::test
