#include "network/Gidtftpclient.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "network/Gidutils.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr char kOptionName[] = "blksize";
constexpr unsigned kOptionNameLength = sizeof kOptionName - 1;
constexpr timeval kNoWait{0, 0};

GString WithNumber(const char* text, unsigned number) { return GString(text) + NumberToString(number, 10); }

GString WithSignedByte(const char* text, uint8_t byte) {
    return GString(text) + IntToString(static_cast<int8_t>(byte));
}

// The phase texts of one direction.
struct PhaseTexts {
    const char* connectLimit;
    const char* connectError;
    const char* connectUnknown;
};

constexpr PhaseTexts kGetTexts{"Get: connection limit is up", "Error From Destination On GetConnect, code: ",
                               "Destination host send unknown command on GetConnect, Command: "};
constexpr PhaseTexts kPutTexts{"Put: connection limit is up", "Error From Destination On PutConnect, code: ",
                               "Destination host send unknown command on PutConnect, Command: "};

const char* ErrorText(uint16_t code) {
    switch (code) {
        case GIdTFTPClient::kErrorAllocationExceeded:
            return "transfer too large";
        case GIdTFTPClient::kErrorIllegalOperation:
            return "illegal packet";
        case GIdTFTPClient::kErrorOptionRefused:
            return "option refused";
        default:
            return "transfer abandoned";
    }
}

// Fresh memory is faulted in page by page, which dominates a large download; huge pages cut the faults
// to a few. Only advice: it changes no content and costs nothing when refused.
void AdviseHugePages(char* data, uint64_t capacity) {
    constexpr uint64_t kWorthIt = 4u << 20;
    if (data == nullptr || capacity < kWorthIt) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + capacity) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

GIdTFTPClient::GIdTFTPClient() = default;

GIdTFTPClient::~GIdTFTPClient() = default;

void GIdTFTPClient::OnBegin(bool) {}
void GIdTFTPClient::OnConnected(bool) {}
void GIdTFTPClient::OnWork(bool, int, int) {}
void GIdTFTPClient::OnEnd(bool) {}
void GIdTFTPClient::OnDataPacket(int, int) {}

void GIdTFTPClient::Transfer(bool upload, const std::function<void()>& real) {
    servingPeer.reset();
    answerAside.reset();
    // Whatever the peer sends or causes after the transfer ends, whichever way, belongs to no transfer.
    struct PeerForgotten {
        GIdUDPBase& socket;
        ~PeerForgotten() { socket.Disconnect(); }
    } peerForgotten{*this};
    try {
        real();
    } catch (const GIdException& failure) {
        TellPeerOfFailure(failure);
        OnEnd(upload);
        throw;
    }
    OnEnd(upload);
}

void GIdTFTPClient::TellPeerOfFailure(const GIdException& failure) {
    if (dynamic_cast<const GIdETimeout*>(&failure) != nullptr) return;
    const auto* refusal = dynamic_cast<const GIdTFTPRefusalException*>(&failure);
    SendError(refusal != nullptr ? refusal->errorCode : uint16_t{kErrorNotDefined});
}

void GIdTFTPClient::SendError(uint16_t code) {
    if (!servingPeer) return;
    const GIdAddress peer = *servingPeer;
    servingPeer.reset();
    StartPacket(kError, code);
    const char* text = ErrorText(code);
    packet->Write(text, static_cast<unsigned>(std::strlen(text) + 1));
    try {
        SendTo(peer, packet->Data(), static_cast<int>(packet->Size()), kNoWait);
    } catch (const GIdException&) {
        // the failure that ended the transfer is what the caller hears
    }
}

void GIdTFTPClient::StartPacket(uint8_t opcode, uint32_t number) {
    packet->Clear();
    const char head[kHeaderSize] = {0, static_cast<char>(opcode), static_cast<char>((number >> 8) & 0xff),
                                    static_cast<char>(number & 0xff)};
    packet->Write(head, kHeaderSize);
}

void GIdTFTPClient::ThrowPeerError(const char* text) {
    servingPeer.reset();  // it ended the transfer itself
    throw GIdTFTPException(WithNumber(text, ReadErrorCode()));
}

void GIdTFTPClient::Get(const GString& name, GStream& destination) {
    baseOffset = destination.Position();
    Transfer(false, [&] {
        blockMap.clear();
        shortBlock = 0;
        OnBegin(false);
        GetReal(name, destination);
    });
}

void GIdTFTPClient::Put(GStream& source, const GString& name) {
    baseOffset = source.Position();
    Transfer(true, [&] {
        blockMap.clear();
        OnBegin(true);
        PutReal(source, name);
    });
}

void GIdTFTPClient::BuildRequest(uint8_t opcode, const GString& name) {
    requestedBlockSize = blockSize;
    packet->Clear();
    const char head[2] = {0, static_cast<char>(opcode)};
    packet->Write(head, 2);
    // Each text goes with its terminating zero; the name ends at its first zero byte.
    packet->Write(name.c_str(), static_cast<unsigned>(std::strlen(name.c_str()) + 1));
    const char* modeName = mode == kModeNetascii ? "netascii" : "octet";
    packet->Write(modeName, static_cast<unsigned>(std::strlen(modeName) + 1));
    packet->Write(kOptionName, kOptionNameLength + 1);
    const GString digits = NumberToString(static_cast<unsigned>(blockSize), 10);
    packet->Write(digits.c_str(), static_cast<unsigned>(digits.size() + 1));
    SendToPeer(packet->Data(), static_cast<int>(packet->Size()));
}

// The first answer is taken only from the host the request went to, from any of its ports; a stranger's datagram,
// whatever it holds, is dropped within the same wait.
int GIdTFTPClient::ReceiveFromRequestHost(GIdAddress& from, const Deadline& wait) {
    packet->Clear();
    const timeval limit = MsToTimeValue(static_cast<unsigned>(wait.RemainingMs()));
    const int count = ReceiveFromHost(Peer().Host(), packet->Data(), static_cast<int>(packet->Capacity()), from, limit);
    packet->SetSize(static_cast<unsigned>(count));
    return count;
}

void GIdTFTPClient::ConnectPhase(bool upload) { AwaitAnswer(upload, Deadline(TimeValueToMs(receiveTimeout))); }

void GIdTFTPClient::AwaitAnswerAgain(bool upload) {
    Disconnect();
    servingPeer.reset();  // nobody listens there
    blockSize = requestedBlockSize;
    const Deadline wait = *answerWait;
    AwaitAnswer(upload, wait);
}

void GIdTFTPClient::AwaitAnswer(bool upload, const Deadline& firstWait) {
    const PhaseTexts& texts = upload ? kPutTexts : kGetTexts;
    for (uint32_t depth = 1;; ++depth) {
        packet->Clear();
        // Data without the option acknowledgement: a download needs the option, an upload never takes data.
        if (depth > connectLimit)
            throw GIdTFTPRefusalException(upload ? kErrorIllegalOperation : kErrorOptionRefused, texts.connectLimit);
        answerWait = depth == 1 ? firstWait : Deadline(TimeValueToMs(receiveTimeout));
        GIdAddress from;
        if (answerAside)
            TakeAnswerAside(from);
        else
            ReceiveFromRequestHost(from, *answerWait);
        answerFrom = from;
        servingPeer = from;
        ReadOpcode();
        switch (lastOpcode) {
            case kData:
                continue;  // a data packet before the option acknowledgement is neither stored nor acknowledged
            case kError:
                ThrowPeerError(texts.connectError);
            case kOack:
                ParseOptionAck();
                GIdUDPBase::Connect(from);
                if (!upload) SendAck(0);
                return;
            case kAck:
                if (upload) {
                    GIdUDPBase::Connect(from);
                    return;
                }
                [[fallthrough]];
            default:
                throw GIdTFTPRefusalException(kErrorIllegalOperation, WithSignedByte(texts.connectUnknown, lastOpcode));
        }
    }
}

void GIdTFTPClient::TakeAnswerAside(GIdAddress& from) {
    packet->Clear();
    packet->Write(answerAside->bytes.data(), static_cast<unsigned>(answerAside->bytes.size()));
    from = answerAside->from;
    answerAside.reset();
}

void GIdTFTPClient::ReceivePacket(bool answerProved) {
    if (answerProved) {
        packet->Clear();
        const int count = Receive(packet->Data(), static_cast<int>(packet->Capacity()));
        packet->SetSize(static_cast<unsigned>(count));
        return;
    }
    // Should the port the answer came from turn out closed, another port's answer is the host's own: the first one
    // is kept aside instead of dropped.
    const Deadline wait(TimeValueToMs(receiveTimeout));
    for (GIdAddress from;;) {
        ReceiveFromRequestHost(from, wait);
        if (from == answerFrom) return;
        if (!answerAside) answerAside = Datagram{from, std::string(packet->Data(), packet->Size())};
    }
}

void GIdTFTPClient::ReadOpcode() {
    if (packet->Size() < kMinPacketSize)
        throw GIdTFTPRefusalException(kErrorIllegalOperation, "Line size is too small");
    lastOpcode = static_cast<uint8_t>(packet->Data()[1]);
    packet->Seek(2);
}

uint16_t GIdTFTPClient::ReadBlockNumber() {
    if (packet->Size() < kHeaderSize) throw GIdTFTPRefusalException(kErrorIllegalOperation, "data packet is corrupt");
    packet->Seek(kHeaderSize);
    return ReadBigEndian16(reinterpret_cast<const unsigned char*>(packet->Data()) + 2);
}

uint16_t GIdTFTPClient::ReadErrorCode() {
    if (packet->Size() < kHeaderSize) return 0;
    return ReadBigEndian16(reinterpret_cast<const unsigned char*>(packet->Data()) + 2);
}

void GIdTFTPClient::ParseOptionAck() {
    GStream& in = *packet;
    SkipZeroBytes(in);
    unsigned matched = 0;
    char byte = 0;
    while (matched < kOptionNameLength && in.Read(&byte, 1) == 1 &&
           std::tolower(static_cast<unsigned char>(byte)) == kOptionName[matched])
        ++matched;
    if (matched != kOptionNameLength) throw GIdTFTPRefusalException(kErrorOptionRefused, "blksize field is corrupt");
    SkipZeroBytes(in);
    unsigned digits = 0;
    uint64_t value = 0;
    while (in.Read(&byte, 1) == 1 && std::isdigit(static_cast<unsigned char>(byte))) {
        ++digits;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(byte - '0'), uint64_t{maxBlockSize} + 1);
    }
    if (digits == 0 || value < 1 || value > maxBlockSize)
        throw GIdTFTPRefusalException(kErrorOptionRefused, "block size is unknown");
    blockSize = static_cast<uint32_t>(value);
}

void GIdTFTPClient::SendAck(int32_t block) {
    lastAckBlock = block;
    ackPacket[2] = static_cast<uint8_t>((block >> 8) & 0xff);
    ackPacket[3] = static_cast<uint8_t>(block & 0xff);
    Send(reinterpret_cast<const char*>(ackPacket), kHeaderSize, kNoWait);
}

void GIdTFTPClient::GetReal(const GString& name, GStream& destination) {
    BuildRequest(kRrq, name);
    ConnectPhase(false);
    OnConnected(false);
    uint32_t timeouts = 0;
    bool done = false;
    bool dataCame = false;
    for (uint32_t cycle = 0; !done && cycle < maxCycles; ++cycle) {
        try {
            ReceivePacket(dataCame);
            timeouts = 0;
            ReadOpcode();
            switch (lastOpcode) {
                case kData:
                    dataCame = true;
                    done = ProcessData(destination);
                    break;
                case kError:
                    ThrowPeerError("Error From Destination On GetReal, code: ");
                case kOack: {
                    const uint32_t placedWith = blockSize;
                    ParseOptionAck();
                    // Blocks already placed used the old size; a new one would put later blocks on top of them.
                    if (!blockMap.empty() && blockSize != placedWith)
                        throw GIdTFTPRefusalException(kErrorOptionRefused, "block size is unknown");
                    SendAck(0);
                    break;
                }
                default:
                    throw GIdTFTPRefusalException(kErrorIllegalOperation,
                                                  WithSignedByte("Opcode is bad on GetReal, code: ", lastOpcode));
            }
        } catch (const GIdEPortUnreachable&) {
            // Nothing listens where the answer came from: until data came from there, the host's own answer may come.
            if (dataCame) throw;
            AwaitAnswerAgain(false);
        } catch (const GIdETimeout&) {
            if (++timeouts > retries) throw;
            try {
                SendAck(lastAckBlock);
            } catch (const GIdException&) {
                // the next time-out sends it again
            }
        }
    }
    if (!done) throw GIdTFTPException("cycles out of range");
    CheckAllBlocks();
}

bool GIdTFTPClient::ProcessData(GStream& destination) {
    const unsigned size = packet->Size();
    const bool last = uint64_t{size} < uint64_t{blockSize} + kHeaderSize;
    const uint16_t block = ReadBlockNumber();
    // A payload longer than the block size would spill over the place of the next block; a short copy of a block
    // that came full would end the file inside bytes already stored as its own.
    if (size - kHeaderSize > blockSize || (last && blockMap.count(block) != 0))
        throw GIdTFTPRefusalException(kErrorIllegalOperation, "data packet is corrupt");
    OnDataPacket(block, static_cast<int>(size));
    SendAck(block);
    const unsigned payload = size - kHeaderSize;
    StoreBlock(destination, block, packet->Data() + kHeaderSize, payload);
    if (++blockMap[block] > kMaxCopiesOfBlock)
        throw GIdTFTPException(WithNumber("Error many same packets, packet: ", block));
    OnWork(false, block, static_cast<int>(payload));
    if (last) shortBlock = block;
    return last;
}

void GIdTFTPClient::StoreBlock(GStream& destination, uint32_t block, const char* payload, unsigned length) {
    // Block 0 and blocks beyond the cycle limit can never complete a download: they are counted, not stored.
    if (block == 0 || block > maxCycles) return;
    const uint64_t end = uint64_t{block - 1} * blockSize + length;
    if (end > kMaxDownloadBytes || baseOffset + end > UINT32_MAX)
        throw GIdTFTPRefusalException(kErrorAllocationExceeded, "download is too large");
    const auto offset = static_cast<unsigned>(baseOffset + uint64_t{block - 1} * blockSize);
    if (offset + uint64_t{length} > destination.Capacity()) ReserveAhead(destination, offset + length);
    if (offset > destination.Size()) destination.SetSize(offset);
    destination.Seek(offset);
    destination.Write(payload, length);
}

// A memory stream grows by a fixed step; growing its room by a large factor here keeps a large download from
// being copied and faulted in again every few blocks (room not yet written costs no memory). Size and content
// stay as they were.
void GIdTFTPClient::ReserveAhead(GStream& destination, uint64_t needed) const {
    constexpr uint64_t kGrowth = 8;
    const uint64_t limit = std::min<uint64_t>(baseOffset + kMaxDownloadBytes, UINT32_MAX);
    const uint64_t target = std::max(needed, std::min(uint64_t{destination.Capacity()} * kGrowth, limit));
    const unsigned size = destination.Size();
    destination.SetSize(static_cast<unsigned>(target));
    destination.SetSize(size);
    AdviseHugePages(destination.Data(), destination.Capacity());
}

void GIdTFTPClient::CheckAllBlocks() const {
    uint32_t expected = 1;
    for (const auto& [block, copies] : blockMap) {
        if (block != expected) throw GIdTFTPNoAllPacketsException();
        ++expected;
    }
    // The short block ends the file: it must be the highest, else a block beyond it left a hole.
    if (blockMap.empty() || shortBlock != expected - 1) throw GIdTFTPNoAllPacketsException();
}

void GIdTFTPClient::PutReal(GStream& source, const GString& name) {
    BuildRequest(kWrq, name);
    ConnectPhase(true);
    OnConnected(true);
    uint32_t block = 1;
    unsigned failedReceives = 0;
    unsigned wrongAcks = 0;
    bool done = false;
    // Unlike a plain stop-and-wait end, the short last block is sent again too when its acknowledgement is lost.
    while (!done && failedReceives < kUploadFailedReceives && wrongAcks < kUploadWrongAcks) {
        const unsigned lastLength = SendData(source, block);
        try {
            ReceivePacket(block != 1);
        } catch (const GIdException& failure) {
            // Nothing listens where the answer came from: until a block was acknowledged, the host's own answer may
            // come.
            if (block == 1 && dynamic_cast<const GIdEPortUnreachable*>(&failure) != nullptr) {
                AwaitAnswerAgain(true);
                failedReceives = 0;
                wrongAcks = 0;
                continue;
            }
            ++failedReceives;
            continue;
        }
        ReadOpcode();
        switch (lastOpcode) {
            case kAck:
                if (ReadBlockNumber() == block) {
                    failedReceives = 0;
                    wrongAcks = 0;
                    ++block;
                } else {
                    ++wrongAcks;
                }
                done = lastLength < blockSize && failedReceives == 0 && wrongAcks == 0;
                break;
            case kError:
                ThrowPeerError("Error From Destination On PutReal, code: ");
            case kOack:
                // A late option acknowledgement counts as a wrong acknowledgement, so a peer cannot keep the upload
                // going for ever. Before any block was acknowledged it starts the data over with its block size; later
                // it would move blocks the peer already holds, so it changes nothing.
                ++wrongAcks;
                if (block == 1) ParseOptionAck();
                break;
            default:
                throw GIdTFTPRefusalException(kErrorIllegalOperation,
                                              WithSignedByte("Opcode is bad on PutReal, code: ", lastOpcode));
        }
    }
    if (wrongAcks >= kUploadWrongAcks) throw GIdTFTPRefusalException(kErrorIllegalOperation, "Ack Timeout");
    if (failedReceives != 0) {
        servingPeer.reset();  // it went quiet
        throw GIdTFTPException("Ack Timeout");
    }
}

unsigned GIdTFTPClient::SendData(GStream& source, uint32_t block) {
    const uint64_t offset = baseOffset + uint64_t{block - 1} * blockSize;
    const unsigned length =
        offset >= source.Size() ? 0 : static_cast<unsigned>(std::min<uint64_t>(blockSize, source.Size() - offset));
    StartPacket(kData, block);
    if (length > 0) {
        source.Seek(static_cast<unsigned>(offset));
        packet->CopyFrom(source, length);
    }
    Send(packet->Data(), static_cast<int>(packet->Size()), kNoWait);
    OnWork(true, static_cast<int>(block), static_cast<int>(length));
    return length;
}
