// The TFTP client: downloads and uploads with the block-size option over one UDP client.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/Gallocator.h"
#include "foundation/Gmemorystream.h"
#include "foundation/Gutil.h"
#include "network/Gidudpclient.h"
#include "network/Gidutils.h"

class GIdTFTPException : public GIdException {
public:
    explicit GIdTFTPException(const char* message) : GIdException(0, message, true) {}
    explicit GIdTFTPException(const GString& message) : GIdTFTPException(message.c_str()) {}
};

class GIdTFTPNoAllPacketsException : public GIdTFTPException {
public:
    GIdTFTPNoAllPacketsException() : GIdTFTPException("some packets are absent") {}
};

// The client refuses what the peer sent; the peer hears it as an ERROR packet with this code.
class GIdTFTPRefusalException : public GIdTFTPException {
public:
    GIdTFTPRefusalException(uint16_t errorCode, const char* message)
        : GIdTFTPException(message), errorCode(errorCode) {}
    GIdTFTPRefusalException(uint16_t errorCode, const GString& message)
        : GIdTFTPRefusalException(errorCode, message.c_str()) {}

    uint16_t errorCode;
};

struct GIdTFTPBase {
    uint32_t maxCycles = 4096;  // the most receive cycles of one download
};

class GIdTFTPClient : public GIdUDPClient, public GIdTFTPBase {
public:
    // Wire values (RFC 1350, RFC 2347, RFC 2348).
    enum Opcode : uint8_t { kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5, kOack = 6 };
    // Codes of the ERROR packet that tells a peer the client gave up on its transfer.
    enum ErrorCode : uint16_t {
        kErrorNotDefined = 0,
        kErrorAllocationExceeded = 3,
        kErrorIllegalOperation = 4,
        kErrorOptionRefused = 8,  // RFC 2347
    };
    // Transfer modes named in requests; either way the bytes travel unchanged.
    static constexpr uint8_t kModeOctet = 0;
    static constexpr uint8_t kModeNetascii = 1;
    static constexpr unsigned kHeaderSize = 4;       // opcode and block number of DATA and ACK
    static constexpr unsigned kMinPacketSize = 3;    // the opcode and one more byte
    static constexpr uint8_t kMaxCopiesOfBlock = 8;  // the ninth copy of one block ends a download
    static constexpr unsigned kUploadFailedReceives = 3;
    static constexpr unsigned kUploadWrongAcks = 4;
    // A hostile peer cannot make a download grow the destination beyond this.
    static constexpr uint64_t kMaxDownloadBytes = 32ull << 20;

    using BlockMap =
        std::map<uint32_t, uint8_t, std::less<uint32_t>, gallocator_static<std::pair<const uint32_t, uint8_t>>>;

    GIdTFTPClient();
    ~GIdTFTPClient() override;

    // Downloads name into destination from its current position; returns when every block arrived.
    void Get(const GString& name, GStream& destination);
    // Uploads source from its current position to its end as name.
    void Put(GStream& source, const GString& name);
    void SetRetries(unsigned n) { retries = n; }

    uint32_t maxBlockSize = 65532;
    uint32_t connectLimit = 3;
    uint32_t blockSize = 512;
    uint32_t retries = 3;
    int32_t lastAckBlock = 0;
    uint32_t baseOffset = 0;
    uint8_t mode = kModeNetascii;
    uint8_t ackPacket[kHeaderSize] = {0, kAck, 0, 0};
    uint8_t lastOpcode = 0;
    BlockMap blockMap;

protected:
    virtual void OnBegin(bool upload);
    virtual void OnConnected(bool upload);
    virtual void OnWork(bool upload, int block, int bytes);
    virtual void OnEnd(bool upload);
    virtual void OnDataPacket(int block, int packetSize);

private:
    void Transfer(bool upload, const std::function<void()>& real);
    // A peer still serving a transfer the client gives up on is told, so it stops re-sending; one that went quiet
    // or ended the transfer itself is not.
    void TellPeerOfFailure(const GIdException& failure);
    void SendError(uint16_t code);
    // Clears the packet stream and writes the opcode and the low 16 bits of number, high byte first.
    void StartPacket(uint8_t opcode, uint32_t number);
    [[noreturn]] void ThrowPeerError(const char* text);
    void GetReal(const GString& name, GStream& destination);
    void PutReal(GStream& source, const GString& name);
    void BuildRequest(uint8_t opcode, const GString& name);
    // Waits for the answer to the request and connects the socket to its sender.
    void ConnectPhase(bool upload);
    void AwaitAnswer(bool upload, const Deadline& firstWait);
    // The answer came from a closed port: waits for the host's answer again, within the wait that one came in.
    void AwaitAnswerAgain(bool upload);
    int ReceiveFromRequestHost(GIdAddress& from, const Deadline& wait);
    void TakeAnswerAside(GIdAddress& from);
    // Until the answer's port proved itself (data came from it, or an acknowledgement of data), datagrams from the
    // host's other ports are not dropped at once.
    void ReceivePacket(bool answerProved);
    void ReadOpcode();
    uint16_t ReadBlockNumber();
    uint16_t ReadErrorCode();
    void ParseOptionAck();
    bool ProcessData(GStream& destination);
    void StoreBlock(GStream& destination, uint32_t block, const char* payload, unsigned length);
    void ReserveAhead(GStream& destination, uint64_t needed) const;
    void CheckAllBlocks() const;
    void SendAck(int32_t block);
    unsigned SendData(GStream& source, uint32_t block);

    struct Datagram {
        GIdAddress from;
        std::string bytes;
    };

    uint32_t shortBlock = 0;              // number of the short DATA packet that ended the download
    uint32_t requestedBlockSize = 0;      // what the request asked for, before any answer changed it
    std::optional<Deadline> answerWait;   // the wait in which the connect phase took its answer
    GIdAddress answerFrom;                // where that answer came from
    std::optional<Datagram> answerAside;  // another port's answer, while the taken one had not proved itself
    // Where the current transfer's answers come from, while that peer is still serving it.
    std::optional<GIdAddress> servingPeer;
};

// Forwards the five transfer hooks to member functions of an owner that is not itself a TFTP client.
template <class Owner>
class GIdTFTPClientUse : public GIdTFTPClient {
public:
    Owner* owner = nullptr;
    void (Owner::*onBegin)(bool upload) = nullptr;
    void (Owner::*onConnected)(bool upload) = nullptr;
    void (Owner::*onWork)(bool upload, int block, int bytes) = nullptr;
    void (Owner::*onEnd)(bool upload) = nullptr;
    void (Owner::*onDataPacket)(int block, int packetSize) = nullptr;

protected:
    void OnBegin(bool upload) override {
        if (onBegin) (owner->*onBegin)(upload);
    }
    void OnConnected(bool upload) override {
        if (onConnected) (owner->*onConnected)(upload);
    }
    void OnWork(bool upload, int block, int bytes) override {
        if (onWork) (owner->*onWork)(upload, block, bytes);
    }
    void OnEnd(bool upload) override {
        if (onEnd) (owner->*onEnd)(upload);
    }
    void OnDataPacket(int block, int) override {
        if (onDataPacket) (owner->*onDataPacket)(block, static_cast<int>(packet->Size()));
    }
};
