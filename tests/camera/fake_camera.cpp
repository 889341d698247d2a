/*
 * Stands in for a camera behind the client's transfer pool. Each member the factory makes is a
 * FakeTransfer that logs its transfer, answers reads from a scripted reply or from per-page
 * register memory, applies register writes, and raises the TFTP events the client expects.
 * Registers are reached two ways: text names "setreg"/"getreg" carry page and register in the
 * name, while binary "reg_set" uploads write a register (register 127 switches the page) and
 * "reg_sset" picks the register that a later "reg_get" read returns. Member settings and the
 * transfer counter live in FakeCamera and are shared by every member.
 */
#include "fake_camera.h"

#include <algorithm>
#include <cstdio>

#include "camera/Tolvikclientbase.h"
#include "network/Gidbase.h"
#include "tests/camera/transfer_events.h"

namespace {

// Writing this register through "reg_set" switches the binary page instead of storing a value.
constexpr unsigned kPageRegister = 127;

}  // namespace

std::string RegisterReply(uint16_t value) {
    // High byte first, so 0x012C becomes the two bytes 0x01 and 0x2C.
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// One pool member: runs each transfer against the shared camera and raises the events a TFTP client would.
class FakeTransfer : public TolvikTransfer {
public:
    // The index selects this member's entry in camera.members, which the factory appends just
    // before.
    FakeTransfer(FakeCamera& camera, TolvikClientBase& owner, unsigned index)
        : camera_(camera), owner_(owner), index_(index) {}

    void Get(const GString& name, GStream& into) override {
        Run(false, [&] {
            const std::string text(name.c_str());
            camera_.log.push_back({index_, false, text, {}});
            const std::string reply = camera_.Answer(text);
            // Each block is written at base plus its offset, so data already before the stream's
            // position is kept.
            const unsigned base = into.Position();
            const unsigned blockSize = State().blockSize;
            // Every block up to the first short one, which may be empty.
            for (unsigned block = 1;; ++block) {
                const size_t offset = size_t{block - 1} * blockSize;
                // With 1450-byte blocks, a 3000-byte reply goes out as 1450, 1450 and 100 bytes. A
                // 2900-byte reply goes out as 1450, 1450 and an empty third block, because only a
                // short block ends the loop.
                const size_t left = offset >= reply.size() ? 0 : reply.size() - offset;
                const auto n = static_cast<unsigned>(std::min<size_t>(blockSize, left));
                // The packet size reported is the data plus the four-byte TFTP data header.
                owner_.TftpDataPacket(static_cast<int>(block), static_cast<int>(n + 4));
                into.Seek(base + static_cast<unsigned>(offset));
                // For an empty block the offset may lie past the end, so the pointer stays at the
                // reply's start.
                into.Write(n == 0 ? reply.data() : reply.data() + offset, n);
                owner_.TftpWork(false, static_cast<int>(block), static_cast<int>(n));
                if (n < blockSize) break;
            }
        });
    }

    void Put(GStream& from, const GString& name) override {
        Run(true, [&] {
            // Everything from the stream's current position to its end is sent at once and
            // reported as block 1.
            std::string content(from.Size() - from.Position(), '\0');
            from.Read(content.data(), static_cast<unsigned>(content.size()));
            camera_.log.push_back({index_, true, name.c_str(), content});
            camera_.Take(name.c_str(), content);
            owner_.TftpWork(true, 1, static_cast<int>(content.size()));
        });
    }

    // Read back from the shared member state, so a value set by SetBlockSize shows up here.
    unsigned GetBlockSize() const override { return camera_.members[index_].blockSize; }
    void SetBlockSize(unsigned n) override {
        State().blockSize = n;
        Note("blockSize " + std::to_string(n));
    }
    void SetReceiveTimeout(unsigned ms) override {
        State().timeoutMs = ms;
        Note("timeout " + std::to_string(ms));
    }
    void SetRetries(unsigned n) override {
        State().retries = n;
        Note("retries " + std::to_string(n));
    }
    void SetHost(const GString& host) override {
        State().host = host.c_str();
        Note("host " + State().host);
    }
    void SetPort(int port) override {
        State().port = port;
        Note("port " + std::to_string(port));
    }
    // Each call discards one stale datagram counted in the member's state, and returns false once
    // none remain.
    bool DropWaitingDatagram() override {
        if (State().waitingDatagrams == 0) return false;
        --State().waitingDatagrams;
        return true;
    }

private:
    FakeCamera::Member& State() { return camera_.members[index_]; }
    void Note(const std::string& what) { State().settings.push_back(what); }

    // The transfer chosen to time out does so as it connects.
    template <class Body>
    void Run(bool upload, Body body) {
        RunWithTransferEvents(
            owner_, upload,
            [&] {
                // Because of the short-circuit, the shared counter only advances while timeoutAt
                // is set. The transfer whose number matches throws GIdETimeout.
                if (camera_.timeoutAt && *camera_.timeoutAt == camera_.transfers_++) throw GIdETimeout();
            },
            body);
    }

    FakeCamera& camera_;
    TolvikClientBase& owner_;
    unsigned index_;
};

TolvikTransferFactory FakeCamera::Factory() {
    // Each call appends a Member and hands the new transfer its index rather than a pointer, so
    // later growth of the vector leaves earlier members valid.
    return [this](TolvikClientBase& owner) {
        members.emplace_back();
        return std::make_unique<FakeTransfer>(*this, owner, static_cast<unsigned>(members.size() - 1));
    };
}

std::vector<std::string> FakeCamera::Names() const {
    std::vector<std::string> names;
    for (const Transfer& t : log) names.push_back(t.name);
    return names;
}

std::string FakeCamera::Answer(const std::string& name) {
    // A scripted reply that returns nullopt falls through to the register handling below.
    if (reply)
        if (std::optional<std::string> scripted = reply(name)) return *scripted;
    unsigned page = 0, reg = 0, value = 0;
    // setreg is tried first and needs all three numbers. For example,
    // "setreg?page=1;reg=5;val=300;" stores 300 and echoes it back as 0x01, 0x2C. The value is cut
    // to 16 bits.
    if (std::sscanf(name.c_str(), "setreg?page=%u;reg=%u;val=%u;", &page, &reg, &value) == 3) {
        registers[page][reg] = static_cast<uint16_t>(value);
        return RegisterReply(static_cast<uint16_t>(value));
    }
    if (std::sscanf(name.c_str(), "getreg?page=%u;reg=%u;", &page, &reg) == 2)
        return RegisterReply(registers[page][reg]);
    if (name == "reg_get") return RegisterReply(registers[binaryPage][requestedRegister]);
    // Any other name gets an empty reply, which Get sends as one empty block.
    return {};
}

void FakeCamera::Take(const std::string& name, const std::string& content) {
    // Bytes past the end of the content read as zero, so a short upload still writes a register.
    const auto byte = [&](size_t i) { return i < content.size() ? static_cast<uint8_t>(content[i]) : 0u; };
    if (name == "reg_set") {
        const unsigned reg = byte(0);
        // The bytes 5, 0x01, 0x2C write 300 to register 5 of the current binary page.
        const auto value = static_cast<uint16_t>(byte(1) << 8 | byte(2));
        if (reg == kPageRegister)
            binaryPage = value;
        else
            registers[binaryPage][reg] = value;
    } else if (name == "reg_sset") {
        requestedRegister = byte(0);
    }
}
