// A TFTP peer for tests that plays a script on its own thread over plain sockets, and logs what it receives.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaru::test {

using Bytes = std::string;

// Packets as a TFTP server sends them.
Bytes DataPacket(uint16_t block, const Bytes& payload);
Bytes AckPacket(uint16_t block);
Bytes OackPacket(const Bytes& options);  // options as raw bytes after the opcode
Bytes BlksizeOack(unsigned blockSize);
Bytes ErrorPacket(uint16_t code, const char* text);

// Opcode and block number (or error code) of a received packet (0 when it is too short).
int OpcodeOf(const Bytes& packet);
int BlockOf(const Bytes& packet);
// The codes of the ERROR packets among the packets.
std::vector<int> ErrorCodesIn(const std::vector<Bytes>& packets);

class ScriptedTftpPeer {
public:
    using Script = std::function<void(ScriptedTftpPeer&)>;

    // Listens for requests on host at a free port; the transfer answers come from a second port.
    explicit ScriptedTftpPeer(const char* host = "127.0.0.1");
    ~ScriptedTftpPeer();
    ScriptedTftpPeer(const ScriptedTftpPeer&) = delete;
    ScriptedTftpPeer& operator=(const ScriptedTftpPeer&) = delete;

    int Port() const { return listenPort_; }
    void Start(Script script);
    void Join();

    // Script operations, on the peer's thread.
    std::optional<Bytes> ReceiveRequest(int timeoutMs = 3000);
    void Send(const Bytes& packet);                                    // from the transfer port
    void SendFromListenPort(const Bytes& packet);                      // from the request port, as a camera does
    void SendFromOtherAddress(const char* host, const Bytes& packet);  // from a stranger
    // From one more port of host, closed right after: nothing listens there any more.
    void SendFromClosedPort(const char* host, const std::vector<Bytes>& packets);
    // From one more port of host: each answer after the datagram before it, then one last datagram, and the port
    // closes.
    void AnswerFromPortThatCloses(const char* host, const std::vector<Bytes>& answers);
    std::optional<Bytes> Receive(int timeoutMs);  // on the transfer port
    std::optional<Bytes> ReceiveOnListenPort(int timeoutMs);
    // Logs everything that still arrives until the line is quiet for quietMs.
    void Drain(int quietMs = 150);
    // Serves read requests as a camera does, every packet from the request port: the option acknowledgement of
    // blockSize, then, on ACK 0, the content of the last requested name in one block. Ends when `reads` transfers
    // were acknowledged to their end, or when the line is quiet for quietMs. beforeAnswer runs before each answer,
    // with the request's number from 1.
    void ServeReads(unsigned blockSize, const std::function<Bytes(const Bytes& name)>& content, size_t reads,
                    const std::function<void(int request)>& beforeAnswer = {}, int quietMs = 2000);
    void Pause(int ms);

    // Everything received, requests included, in arrival order; read after Join.
    std::vector<Bytes> received;
    // What of it came to the transfer port.
    std::vector<Bytes> receivedOnTransferPort;
    // The names of the reads ServeReads saw to their end.
    std::vector<Bytes> served;

private:
    std::optional<Bytes> ReceiveOn(int sock, int timeoutMs);
    void SendOn(int sock, const Bytes& packet);

    int listenSock_ = -1;
    int transferSock_ = -1;
    int listenPort_ = 0;
    sockaddr_in client_{};
    std::thread thread_;
};

}  // namespace tessaru::test
