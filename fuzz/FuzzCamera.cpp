/*
 * Simulates a camera behind the TFTP client: FuzzCamera::Factory gives each client a FuzzMember,
 * whose Get and Put split the data into blocks and raise the same data and work events as a real
 * transfer. Downloads are answered by Reply, from an optional script or from register commands in
 * the requested name; uploads go to Take, which handles the binary register write and select. The
 * page and register chosen by uploads are state that later reg_get downloads read.
 */
#include "fuzz/FuzzCamera.h"

#include <algorithm>
#include <cstdio>

#include "camera/Tolvikclientbase.h"
#include "network/Gidbase.h"
#include "tests/camera/transfer_events.h"

namespace fuzz {

namespace {

constexpr unsigned kDataHeader = 4;    // opcode and block number in front of every payload
constexpr unsigned kMaxBlocks = 4096;  // the TFTP client's most receive cycles of one download
constexpr int kPageRegister = 127;
constexpr char kBinaryWrite[] = "reg_set";
constexpr char kBinarySelect[] = "reg_sset";
constexpr char kBinaryRead[] = "reg_get";

// High byte first, e.g. 0x1234 gives the bytes 0x12, 0x34.
std::string Value16(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// One pool member: each transfer runs against the camera and raises the events a TFTP client raises.
class FuzzMember final : public TolvikTransfer {
public:
    FuzzMember(FuzzCamera& camera, TolvikClientBase& owner) : camera_(camera), owner_(owner) {}

    void Get(const GString& name, GStream& into) override {
        Transfer(false, [&] {
            const std::string reply = camera_.Answer(name.c_str());
            // Blocks are placed relative to the position the stream had when the download began.
            const unsigned base = into.Position();
            ForEachBlock(reply.size(), [&](unsigned block, size_t offset, unsigned length) {
                // The data packet event counts the 4-byte header as well as the payload.
                owner_.TftpDataPacket(static_cast<int>(block), static_cast<int>(length + kDataHeader));
                // As the TFTP client stores a block: at its place counted from where the stream stood.
                const auto at = static_cast<unsigned>(base + offset);
                // A stream shorter than the block's start is lengthened first so the write lands
                // at its place.
                if (at > into.Size()) into.SetSize(at);
                into.Seek(at);
                into.Write(reply.data() + offset, length);
                owner_.TftpWork(false, static_cast<int>(block), static_cast<int>(length));
            });
        });
    }

    void Put(GStream& from, const GString& name) override {
        Transfer(true, [&] {
            // An upload sends from the stream's position to its end; a position past the end sends
            // nothing.
            const unsigned base = std::min(from.Position(), from.Size());
            const std::string content(from.Data() + base, from.Size() - base);
            ForEachBlock(content.size(), [&](unsigned block, size_t, unsigned length) {
                owner_.TftpWork(true, static_cast<int>(block), static_cast<int>(length));
            });
            // The camera receives the content only after every block's work event.
            camera_.Take(name.c_str(), content);
        });
    }

    unsigned GetBlockSize() const override { return blockSize_; }
    void SetBlockSize(unsigned n) override { blockSize_ = n; }
    // Timeouts, retries, host and port have no effect on the simulated camera.
    void SetReceiveTimeout(unsigned) override {}
    void SetRetries(unsigned) override {}
    void SetHost(const GString&) override {}
    void SetPort(int) override {}
    bool DropWaitingDatagram() override { return false; }

private:
    // The connection takes the block size the camera acknowledges.
    template <class Body>
    void Transfer(bool upload, Body body) {
        RunWithTransferEvents(
            owner_, upload,
            [&] {
                // An acknowledged size of 0 keeps the size already set.
                if (camera_.ackBlockSize != 0) blockSize_ = camera_.ackBlockSize;
            },
            body);
    }

    // Every block of a transfer of size bytes up to the first short one, which may be empty.
    template <class Each>
    void ForEachBlock(size_t size, Each each) const {
        // E.g. 1000 bytes with block size 512: block 1 carries 512, block 2 carries 488 and ends
        // the loop; 1024 bytes need an empty block 3.
        for (unsigned block = 1;; ++block) {
            // A transfer needing more than kMaxBlocks blocks raises GIdException instead of going
            // on.
            if (block > kMaxBlocks) throw GIdException(0, "cycles out of range", true);
            const size_t offset = size_t{block - 1} * blockSize_;
            const auto length = static_cast<unsigned>(offset < size ? std::min<size_t>(blockSize_, size - offset) : 0);
            each(block, offset, length);
            if (length < blockSize_) return;
        }
    }

    FuzzCamera& camera_;
    TolvikClientBase& owner_;
    unsigned blockSize_ = 0;
};

}  // namespace

TolvikTransferFactory FuzzCamera::Factory() {
    // Each member keeps references to this camera and to its owner, so both must outlive it.
    return [this](TolvikClientBase& owner) { return std::make_unique<FuzzMember>(*this, owner); };
}

void InstallStreamCallbacks() {
    // Each allocation doubles the requested size and reports it back, so a stream grows by more
    // than it asked.
    SetStreamAllocator([](char** block, unsigned* size) {
        *size *= 2;
        *block = new char[*size];
    });
    SetStreamDeallocator([](void* block) { delete[] static_cast<char*>(block); });
}

// Keeps the last answer for inspection after the transfer.
std::string FuzzCamera::Answer(const std::string& name) {
    lastAnswer = Reply(name);
    return lastAnswer;
}

std::string FuzzCamera::Reply(const std::string& name) {
    // A script that returns no value falls through to the built-in commands.
    if (script) {
        if (std::optional<std::string> scripted = script(name)) return *scripted;
    }
    int page = 0, reg = 0;
    unsigned value = 0;
    // Register commands are read from the file name; the value is cut to 16 bits and echoed back,
    // e.g. val=70000 is stored and answered as 4464.
    if (std::sscanf(name.c_str(), "setreg?page=%d;reg=%d;val=%u;", &page, &reg, &value) == 3) {
        registers.Set(page, reg, static_cast<uint16_t>(value));
        return Value16(static_cast<uint16_t>(value));
    }
    if (std::sscanf(name.c_str(), "getreg?page=%d;reg=%d;", &page, &reg) == 2) return Value16(registers.Get(page, reg));
    if (name == kBinaryRead) return Value16(registers.Get(binaryPage_, binaryRegister_));
    // Any other name downloads as an empty file.
    return {};
}

void FuzzCamera::Take(const std::string& name, const std::string& content) {
    // Bytes missing from a short upload read as 0.
    const auto byte = [&](size_t i) { return i < content.size() ? static_cast<uint8_t>(content[i]) : 0; };
    if (name == kBinaryWrite) {
        // Bytes 1 and 2 form the value, high byte first; byte 0 names the register, and register
        // 127 sets the page instead.
        const auto value = static_cast<uint16_t>(byte(1) << 8 | byte(2));
        if (byte(0) == kPageRegister)
            binaryPage_ = value;
        else
            registers.Set(binaryPage_, byte(0), value);
    } else if (name == kBinarySelect) {
        // Only the first byte selects the register that later reg_get downloads read.
        binaryRegister_ = byte(0);
    }
}

}  // namespace fuzz
