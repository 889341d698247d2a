// A bare TFTP client for the fixture's own tests: it sees every datagram the camera sends, and repeats nothing.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaru::camsim::test {

struct Datagram {
    std::vector<uint8_t> bytes;
    sockaddr_in from{};
    std::chrono::milliseconds at{};  // since the request went out

    uint16_t Opcode() const;
    uint16_t Block() const;  // DATA and ACK block number, ERROR code
    size_t PayloadSize() const { return bytes.size() < 4 ? 0 : bytes.size() - 4; }
    uint16_t FromPort() const { return ntohs(from.sin_port); }
};

struct ProbeResult {
    std::vector<uint8_t> data;       // DATA payloads placed by block number
    std::vector<Datagram> received;  // everything, in arrival order
    std::optional<uint16_t> error;   // the code of an ERROR answer
    bool timedOut = false;
    unsigned blockSize = 512;  // as acknowledged
};

class TftpProbe {
public:
    explicit TftpProbe(const std::string& server);
    ~TftpProbe();
    TftpProbe(const TftpProbe&) = delete;
    TftpProbe& operator=(const TftpProbe&) = delete;

    // A read: every DATA is acknowledged when it comes; the first short block ends it. No block size: no option.
    ProbeResult Read(const std::string& file, std::optional<unsigned> blockSize = 1450, unsigned waitMs = 1500);
    // A write, stop-and-wait, each block sent once.
    ProbeResult Write(const std::string& file, const std::vector<uint8_t>& data,
                      std::optional<unsigned> blockSize = 1450, unsigned waitMs = 1500);
    // Only the read request, for a test that answers nothing.
    void SendReadRequest(const std::string& file, std::optional<unsigned> blockSize = 1450);
    // What arrives within the time, acknowledging nothing.
    std::vector<Datagram> Listen(unsigned waitMs);
    void Send(const std::vector<uint8_t>& bytes, const sockaddr_in& to);
    const sockaddr_in& Server() const { return server_; }

private:
    // The next datagram of a transfer; nothing when the transfer ends with a time-out or an ERROR.
    std::optional<Datagram> Next(ProbeResult& result, unsigned waitMs, std::chrono::steady_clock::time_point start);
    static unsigned AgreedBlockSize(const Datagram& optionAck);
    std::optional<Datagram> Receive(unsigned waitMs, std::chrono::steady_clock::time_point start);
    void SendRequest(uint16_t opcode, const std::string& file, std::optional<unsigned> blockSize);

    int socket_ = -1;
    sockaddr_in server_{};
};

// Runs a command line through the shell; its exit status.
int RunCommand(const std::string& command);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tessaru::camsim::test
