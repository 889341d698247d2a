// The TFTP client against a scripted server on loopback, inside the private namespace fuzz/run makes: up to four
// downloads and uploads on one client object, all answered from the input's datagrams. No thread runs beside the
// client: each time it waits for a datagram, the script sends the next one from one of four sockets (the request
// port, two other ports of the request's host, a stranger's address) and the real wait finds it queued; once the
// script is played out, every wait expires at once. The client's own sockets, connection and filters stay real.
// Properties: a finished download holds exactly the last copies of blocks 1 to n that the serving port sent, behind
// bytes it left alone; an upload sends each block as the slice of the source its number and the block size name, and
// a finished one delivered the source exactly; every request is the one its name and block size make; a transfer
// starts unconnected and is served by the port of the request's host whose answer connected it; nothing goes to the
// stranger; no wait outlasts the receive time-out, and a silent peer ends a transfer within a few waits; the client
// raises nothing but its own errors, each transfer between one begin and one end.
//
// Input: the number of transfers (1 + byte % 4); per transfer a flags byte (bit 0 upload; bits 1-3 the block size it
// asks: kept from the transfer before, 8, 512, 1450, 2904, 16380, 16381, 65532; bits 4-5 retries; bits 6-7 the name),
// the download's receive cycles (byte: 4096 as the program leaves them, 4, 16 or 256, which bring their limit within
// a short script), the length of the bytes before its start (byte), the upload's source length (word, modulo 8192);
// then the script, played across the transfers in order: ops of one byte (bits 0-1 the sender, 2-4 the kind, 5-7 a
// count) and their arguments (words high byte first):
//   0 raw datagram: length word, bytes      1 option acknowledgement: block size word, as decimal text
//   2 DATA: block word, payload length word  3 DATA of the next blocks in order, each a full block: count word % 1025
//   4 ACK: block word                        5 ACK of the last block the client sent, again and again: count % 1025
//   6 ERROR: code word                       7 burst: the next 2 + count datagrams go at once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Gmemorystream.h"
#include "fuzz/FuzzSupport.h"
#include "network/Gidtftpclient.h"
#include "network/Gidutils.h"
#include "tests/netns/NetnsGuard.h"

namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr char kStrangerHost[] = "127.0.0.2";
constexpr unsigned kMaxTransfers = 4;
constexpr unsigned kMaxSource = 8192;
constexpr unsigned kMaxRun = 1024;  // a step costs a few syscalls: longer runs would slow the fuzzing down
constexpr std::array<uint32_t, 4> kReceiveCycles = {GIdTFTPBase{}.maxCycles, 4, 16, 256};
// Well inside a socket's default receive buffer (208 KiB), and what one queued datagram may cost it at most.
constexpr size_t kReceiveRoom = 128 * 1024;
constexpr size_t kDatagramOverhead = 2048;
constexpr timeval kReceiveTimeout{1, 0};  // the program's; only a wait for a datagram already queued uses it
// A download gives up on the fourth expired wait in a row at its most retries, an upload on the third.
constexpr unsigned kMaxSilentWaits = 4;
constexpr unsigned kKeepBlockSize = 0;
constexpr std::array<unsigned, 8> kAskedBlockSizes = {kKeepBlockSize, 8, 512, 1450, 2904, 16380, 16381, 65532};
const std::array<std::string, 4> kNames = {"f", "", "getreg?page=3;reg=122;", std::string("j_set\0tail", 10)};
constexpr char kMode[] = "netascii";
constexpr char kOption[] = "blksize";
constexpr unsigned kHeader = GIdTFTPClient::kHeaderSize;

enum Sender : unsigned { kRequestPort, kTransferPort, kOtherPort, kStranger, kSenders };
enum Kind : unsigned { kRaw, kOack, kData, kDataRun, kAck, kAckRun, kError, kBurst };

std::string Packet(uint8_t opcode, uint16_t number) {
    return {0, static_cast<char>(opcode), static_cast<char>(number >> 8), static_cast<char>(number & 0xFF)};
}

uint8_t OpcodeOf(const std::string& packet) { return packet.size() > 1 ? static_cast<uint8_t>(packet[1]) : 0; }
uint16_t NumberOf(const std::string& packet) {
    return packet.size() < kHeader ? 0 : ReadBigEndian16(reinterpret_cast<const unsigned char*>(packet.data()) + 2);
}

// Appends bytes that differ from block to block and from copy to copy: a cut of one long pattern at a place the seed
// picks.
std::string& AddPattern(std::string& to, size_t length, unsigned seed) {
    constexpr size_t kPlaces = 256;
    static const std::string source = [] {
        std::string bytes(size_t{UINT16_MAX} + kPlaces, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        return bytes;
    }();
    return to.append(source, seed * 37 % kPlaces, std::min<size_t>(length, UINT16_MAX));
}

std::string Pattern(size_t length, unsigned seed) {
    std::string bytes;
    return AddPattern(bytes, length, seed);
}

std::string DataPacket(uint16_t block, size_t length, unsigned seed) {
    std::string packet = Packet(GIdTFTPClient::kData, block);
    packet.reserve(kHeader + length);
    return AddPattern(packet, length, seed);
}

std::string WithZero(const std::string& text) { return text + std::string(1, '\0'); }

bool operator==(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The scripted server's sockets, made once for the whole run.
class Server {
public:
    Server() {
        for (unsigned i = 0; i < kSenders; ++i) {
            fd_[i] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            address_[i].sin_family = AF_INET;
            address_[i].sin_addr.s_addr = inet_addr(i == kStranger ? kStrangerHost : kHost);
            socklen_t length = sizeof address_[i];
            if (fd_[i] < 0 || bind(fd_[i], Sockaddr(i), sizeof address_[i]) != 0 ||
                getsockname(fd_[i], reinterpret_cast<sockaddr*>(&address_[i]), &length) != 0)
                fuzz::Broken("cannot open the scripted server's sockets");
        }
    }

    int RequestPort() const { return ntohs(address_[kRequestPort].sin_port); }
    const sockaddr_in& Address(unsigned sender) const { return address_[sender]; }
    // The sender whose address this is; kSenders for none.
    unsigned SenderAt(const sockaddr_in& address) const {
        for (unsigned i = 0; i < kSenders; ++i)
            if (address_[i] == address) return i;
        return kSenders;
    }

    // False when the system refuses the datagram (longer than UDP carries).
    bool Send(unsigned sender, const std::string& bytes, const sockaddr_in& to) const {
        return sendto(fd_[sender], bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Every datagram waiting on the sockets, with the socket it came to.
    template <class Each>
    void Drain(Each each) const {
        std::array<pollfd, kSenders> ready{};
        for (unsigned i = 0; i < kSenders; ++i) ready[i] = {fd_[i], POLLIN, 0};
        if (poll(ready.data(), ready.size(), 0) <= 0) return;
        static std::string buffer(1 << 16, '\0');
        for (unsigned i = 0; i < kSenders; ++i) {
            if ((ready[i].revents & POLLIN) == 0) continue;
            for (ssize_t n; (n = recv(fd_[i], buffer.data(), buffer.size(), 0)) >= 0;)
                each(i, buffer.substr(0, static_cast<size_t>(n)));
        }
    }

private:
    const sockaddr* Sockaddr(unsigned i) const { return reinterpret_cast<const sockaddr*>(&address_[i]); }

    std::array<int, kSenders> fd_{};
    std::array<sockaddr_in, kSenders> address_{};
};

struct ScriptDatagram {
    unsigned sender;
    std::string bytes;
    bool ofRun = false;  // one of a run, whose sender sends the rest too
};

// What the script needs to know of the transfer to write its runs.
struct Progress {
    unsigned blockSize;  // the client's, for full DATA blocks
    uint16_t lastSent;   // the block of the last DATA the client sent
    uint16_t nextBlock;  // the block after the last DATA the script sent
};

// The input's ops, one datagram at a time; runs and bursts are played out over the following calls.
class Script {
public:
    explicit Script(fuzz::Input& input) : input_(input) {}

    // The next datagram; none once the input is played out. burst is set to how many more go with it at once.
    std::optional<ScriptDatagram> Next(Progress& progress, unsigned& burst) {
        burst = 0;
        while (runLeft_ == 0) {
            if (input_.AtEnd()) return std::nullopt;
            const uint8_t op = input_.Byte();
            sender_ = op & 3;
            kind_ = op >> 2 & 7;
            if (kind_ == kBurst)
                burst = 2u + (op >> 5);
            else if (kind_ == kDataRun || kind_ == kAckRun)
                runLeft_ = input_.Word() % (kMaxRun + 1);
            else
                return ScriptDatagram{sender_, Single(progress)};
        }
        --runLeft_;
        if (kind_ == kAckRun) return ScriptDatagram{sender_, Packet(GIdTFTPClient::kAck, progress.lastSent), true};
        const uint16_t block = progress.nextBlock++;
        return ScriptDatagram{sender_, DataPacket(block, progress.blockSize, block + ++copies_), true};
    }

    // Ends the run in progress.
    void SkipRun() { runLeft_ = 0; }

private:
    std::string Single(Progress& progress) {
        switch (kind_) {
            case kRaw:
                return input_.Take(input_.Word());
            case kOack:
                return std::string{0, GIdTFTPClient::kOack} + WithZero(kOption) +
                       WithZero(std::to_string(input_.Word()));
            case kData: {
                const uint16_t block = input_.Word();
                progress.nextBlock = static_cast<uint16_t>(block + 1);
                return DataPacket(block, input_.Word(), block + ++copies_);
            }
            case kAck:
                return Packet(GIdTFTPClient::kAck, input_.Word());
            default:
                return Packet(GIdTFTPClient::kError, input_.Word()) + WithZero("x");
        }
    }

    fuzz::Input& input_;
    unsigned sender_ = 0;
    unsigned kind_ = 0;
    unsigned runLeft_ = 0;
    unsigned copies_ = 0;
};

// The client, whose waits play the script and whose events tell the phases of each transfer.
class ScriptedClient : public GIdTFTPClient {
public:
    ScriptedClient(const Server& server, Script& script) : server_(server), script_(script) {
        SetHost(kHost);
        SetPort(server.RequestPort());
        receiveTimeout = kReceiveTimeout;
    }

    // Sets the transfer up before Get or Put: the request it must send, the source an upload must send.
    void Expect(uint8_t opcode, const std::string& name, const std::string& source, unsigned base) {
        request_ = std::string{0, static_cast<char>(opcode)} + WithZero(name.c_str()) + WithZero(kMode) +
                   WithZero(kOption) + WithZero(std::to_string(blockSize));
        source_ = source;
        base_ = base;
        receivedBlocks.clear();
        sentBlocks.clear();
        progress_ = Progress{blockSize, 0, 1};
        requests_ = 0;
        silentWaits_ = 0;
        firstWait_ = true;
    }

    // Takes what the client sent as its transfer ended: its last acknowledgement, or an error. The client forgets its
    // peer as the transfer ends: what it sent went to the one it had then.
    void CollectLast() {
        peer_ = transferPeer_;
        Collect();
    }

    unsigned begins = 0;
    unsigned ends = 0;
    // The payloads of the DATA blocks the serving port sent while it served, by block, last copy winning.
    std::map<uint16_t, std::string> receivedBlocks;
    // The payloads of the DATA blocks the client sent, by block, last copy winning.
    std::map<uint16_t, std::string> sentBlocks;

protected:
    timeval Wait(bool forWrite, timeval limit) override {
        if (forWrite) return GIdTFTPClient::Wait(forWrite, limit);
        fuzz::Check(TimeValueToMs(limit) <= TimeValueToMs(receiveTimeout), "a wait beyond the receive time-out");
        peer_ = ConnectedPeer();
        Collect();
        if (firstWait_) {
            firstWait_ = false;
            fuzz::Check(requests_ == 1, "the transfer sent its request once, to the request port");
            fuzz::Check(!peer_, "a transfer starts bound to the port that served the one before");
            own_ = Own();
        }
        Feed();
        const std::optional<size_t> next = NextQueued();
        const bool asModelled = queued_.empty() ? !next : next == queued_.front().bytes.size();
        fuzz::Check(asModelled, "the client's socket holds other datagrams than the ones sent to arrive");
        if (queued_.empty()) {
            if (++silentWaits_ > kMaxSilentWaits) fuzz::Broken("the client keeps waiting for a silent peer");
            throw GIdETimeout();
        }
        Receive(queued_.front());
        queued_.pop_front();
        try {
            return GIdTFTPClient::Wait(false, limit);
        } catch (const GIdETimeout&) {
            fuzz::Broken("a datagram sent on loopback did not arrive");
        }
    }

    void OnBegin(bool) override {
        ++begins;
        serving_ = false;
        transferPeer_.reset();
    }
    void OnConnected(bool) override {
        const std::optional<sockaddr_in> peer = ConnectedPeer();
        fuzz::Check(peer.has_value(), "connected without a peer");
        transferPeer_ = peer;
        servingSender_ = server_.SenderAt(*peer);
        fuzz::Check(servingSender_ < kStranger, "served by other than a port of the request's host");
        fuzz::Check(servingSender_ == lastFrom_, "served by other than the port whose answer connected it");
        serving_ = true;
    }
    void OnEnd(bool) override {
        ++ends;
        serving_ = false;
    }

private:
    // Takes what the client sent since the last wait.
    void Collect() {
        server_.Drain([&](unsigned at, const std::string& packet) { Sent(at, packet); });
    }

    std::optional<sockaddr_in> ConnectedPeer() const {
        const std::optional<GIdAddress>& peer = GIdTFTPClient::ConnectedPeer();
        if (!peer) return std::nullopt;
        return peer->address;
    }

    // The length of the datagram the socket holds first.
    std::optional<size_t> NextQueued() const {
        char byte = 0;
        const ssize_t length = recv(sock, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0) return std::nullopt;
        return static_cast<size_t>(length);
    }

    sockaddr_in Own() const {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        getsockname(sock, reinterpret_cast<sockaddr*>(&own), &length);
        own.sin_addr.s_addr = inet_addr(kHost);
        return own;
    }

    // Sends script datagrams until one will arrive or the script is played out. A burst's datagrams all go at once
    // and queue up.
    void Feed() {
        progress_.blockSize = blockSize;
        unsigned more = 0;  // datagrams of a burst still to go
        while (queued_.empty() || more > 0) {
            unsigned burst = 0;
            std::optional<ScriptDatagram> next = script_.Next(progress_, burst);
            if (!next) return;
            if (burst > 0) more = burst;
            if (more > 0) --more;
            const bool notPeers = peer_ && !(*peer_ == server_.Address(next->sender));
            const bool sent = Fits(next->bytes.size()) && server_.Send(next->sender, next->bytes, own_);
            // One datagram of a run shows what the client does with the rest, where it must not take them or they
            // cannot go at all; sending them would only cost.
            if (next->ofRun && (notPeers || !sent || next->sender == kStranger)) script_.SkipRun();
            // The client's socket takes every sender's: its own receives drop what is not its peer's.
            if (sent) queued_.push_back(std::move(*next));
        }
    }

    // Whether the client's socket has room for one more datagram of this length behind those queued, the system's
    // bookkeeping counted at its worst; a datagram that would not fit is lost, as the system would lose it.
    bool Fits(size_t length) const {
        const auto cost = [](size_t bytes) { return 2 * bytes + kDatagramOverhead; };
        size_t total = cost(length);
        for (const ScriptDatagram& d : queued_) total += cost(d.bytes.size());
        return queued_.empty() || total <= kReceiveRoom;
    }

    // The datagram the client's receive is about to take.
    void Receive(const ScriptDatagram& datagram) {
        lastFrom_ = datagram.sender;
        const std::string& bytes = datagram.bytes;
        if (serving_ && datagram.sender == servingSender_ && bytes.size() >= kHeader && OpcodeOf(bytes) == kData)
            receivedBlocks[NumberOf(bytes)] = bytes.substr(kHeader);
    }

    // A packet the client sent to the server's socket at.
    void Sent(unsigned at, const std::string& packet) {
        fuzz::Check(at != kStranger, "the client sent to a stranger");
        const uint8_t opcode = OpcodeOf(packet);
        if (opcode == kRrq || opcode == kWrq) {
            fuzz::Check(at == kRequestPort, "a request to other than the request port");
            if (packet != request_) fuzz::Broken("the request is not the one its name and block size make", packet);
            ++requests_;
            return;
        }
        if (opcode == kData || opcode == kAck)
            fuzz::Check(peer_ && server_.SenderAt(*peer_) == at, "DATA or ACK to other than the connected peer");
        if (opcode != kData) return;
        fuzz::Check(packet.size() >= kHeader, "a DATA packet without its block");
        const uint16_t block = NumberOf(packet);
        fuzz::Check(block >= 1, "DATA of block 0");
        const std::string payload = packet.substr(kHeader);
        const size_t offset = base_ + size_t{block - 1u} * blockSize;
        const std::string slice = offset < source_.size() ? source_.substr(offset, blockSize) : std::string();
        if (payload != slice) fuzz::Broken("a block is not its slice of the source", std::to_string(block));
        sentBlocks[block] = payload;
        progress_.lastSent = block;
    }

    const Server& server_;
    Script& script_;
    std::deque<ScriptDatagram> queued_;        // sent and bound to arrive, in the order the client will receive them
    std::optional<sockaddr_in> peer_;          // the client's peer, as the wait began
    std::optional<sockaddr_in> transferPeer_;  // the peer the transfer connected to, if it did
    sockaddr_in own_{};                        // the client's address in this transfer
    bool serving_ = false;                     // between the transfer's connection and its end
    unsigned servingSender_ = kSenders;
    unsigned lastFrom_ = kSenders;
    std::string request_;
    std::string source_;
    unsigned base_ = 0;
    Progress progress_{};
    unsigned requests_ = 0;
    unsigned silentWaits_ = 0;
    bool firstWait_ = true;
};

// Blocks 1 to n, the last one short and the others full, joined; none when the blocks are not such a file.
std::optional<std::string> File(const std::map<uint16_t, std::string>& blocks, unsigned blockSize) {
    std::string file;
    uint16_t expected = 1;
    for (const auto& [block, payload] : blocks) {
        if (block != expected++ || payload.size() > blockSize) return std::nullopt;
        const bool last = block == blocks.rbegin()->first;
        if ((payload.size() < blockSize) != last) return std::nullopt;
        file += payload;
    }
    if (blocks.empty()) return std::nullopt;
    return file;
}

struct Transfer {
    bool upload;
    unsigned askedBlockSize;
    unsigned retries;
    uint32_t cycles;
    std::string name;
    std::string before;  // the stream's bytes in front of the transfer's start
    std::string source;
};

Transfer ReadTransfer(fuzz::Input& input) {
    const uint8_t flags = input.Byte();
    Transfer t{(flags & 1) != 0, kAskedBlockSizes[flags >> 1 & 7], flags >> 4 & 3u, 0, kNames[flags >> 6], {}, {}};
    t.cycles = kReceiveCycles[input.Byte() % kReceiveCycles.size()];
    t.before = Pattern(input.Byte(), 7);
    const unsigned length = input.Word() % kMaxSource;
    if (t.upload) t.source = Pattern(length, 11);
    return t;
}

void Run(ScriptedClient& client, const Transfer& t) {
    if (t.askedBlockSize != kKeepBlockSize) client.blockSize = t.askedBlockSize;
    client.SetRetries(t.retries);
    client.maxCycles = t.cycles;
    const std::string all = t.before + t.source;
    GMemoryStream stream;
    stream.Write(all.data(), static_cast<unsigned>(all.size()));
    stream.Seek(static_cast<unsigned>(t.before.size()));
    client.Expect(t.upload ? GIdTFTPClient::kWrq : GIdTFTPClient::kRrq, t.name, all,
                  static_cast<unsigned>(t.before.size()));
    const unsigned ends = client.ends;
    bool finished = false;
    try {
        if (t.upload)
            client.Put(stream, GString(t.name.data(), t.name.size()));
        else
            client.Get(GString(t.name.data(), t.name.size()), stream);
        finished = true;
    } catch (const GIdException&) {
    } catch (const std::exception& e) {
        fuzz::Broken("a transfer raised other than the client's own errors", e.what());
    }
    client.CollectLast();
    fuzz::Check(client.ends == ends + 1 && client.begins == client.ends, "a transfer without one begin and one end");
    const std::string result(stream.Data(), stream.Size());
    fuzz::Check(result.compare(0, t.before.size(), t.before) == 0, "bytes before the transfer's start were touched");
    if (!finished) return;
    if (t.upload) {
        if (File(client.sentBlocks, client.blockSize) != t.source) fuzz::Broken("the upload did not send the source");
    } else if (File(client.receivedBlocks, client.blockSize) != result.substr(t.before.size())) {
        fuzz::Broken("the download does not hold blocks 1 to n as the serving port sent them");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!tessaru::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "this target opens sockets: run it through tests/netns-run (fuzz/run does)\n");
        std::_Exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Server server;
    server.Drain([](unsigned, const std::string&) {});
    fuzz::Input input(data, size);
    std::vector<Transfer> transfers(1 + input.Byte() % kMaxTransfers);
    for (Transfer& t : transfers) t = ReadTransfer(input);
    Script script(input);
    ScriptedClient client(server, script);
    for (const Transfer& t : transfers) Run(client, t);
    return 0;
}
