#include "camera/Tolvikclientbase.h"

#include <cstring>

#include "camera/Tolvikexception.h"
#include "camera/Tolvikjpegheader.h"
#include "foundation/Gutil.h"
#include "network/Gidbase.h"

namespace {

constexpr int kDecimal = 10;
// Opcode and block number in front of every DATA payload.
constexpr int kDataHeaderSize = 4;

// Marks the transfers that carry a register reply, also when they fail.
class RegisterReplyScope {
public:
    explicit RegisterReplyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RegisterReplyScope() { flag_ = false; }
    RegisterReplyScope(const RegisterReplyScope&) = delete;
    RegisterReplyScope& operator=(const RegisterReplyScope&) = delete;

private:
    bool& flag_;
};

// A request of 256 zero bytes, positioned at its start.
void NewRequest(GExternalAllocateStream& request) {
    request.SetSize(TolvikClientBase::kRequestLength);
    std::memset(request.Data(), 0, TolvikClientBase::kRequestLength);
    request.Seek(0);
}

GString Decimal(unsigned value) { return NumberToString(value, kDecimal); }

}  // namespace

TolvikClientBase::Client::Client(TolvikClientBase* owner, unsigned requested, const TolvikTransferFactory& factory)
    : count(requested == 0 ? 1 : requested) {
    for (unsigned i = 0; i < count; ++i) {
        members.push_back(factory ? factory(*owner) : MakeTftpTransfer(*owner));
        TolvikTransfer& member = *members.back();
        member.SetBlockSize(blockSize);
        member.SetReceiveTimeout(timeoutMs);
        member.SetRetries(retries);
        member.SetHost(host);
        member.SetPort(port);
    }
}

void TolvikClientBase::Client::SetHost(const GString& text) {
    if (text == host) return;
    for (auto& member : members) member->SetHost(text);
    host = text;
}

void TolvikClientBase::Client::SetTimeout(unsigned ms) {
    for (auto& member : members) member->SetReceiveTimeout(ms);
    timeoutMs = ms;
}

void TolvikClientBase::Client::SetBlockSize(unsigned n) {
    blockSize = n;
    for (auto& member : members) member->SetBlockSize(n);
}

TolvikTransfer& TolvikClientBase::Client::Next() {
    index = index + 1 == count ? 0 : index + 1;
    return *members[index];
}

void TolvikClientBase::Client::Get(const GString& name, GStream* into) { Next().Get(name, *into); }

void TolvikClientBase::Client::Put(GStream* from, const GString& name) { Next().Put(*from, name); }

TolvikClientBase::TolvikClientBase(int context, unsigned poolCount, const TolvikTransferFactory& factory)
    : context(context) {
    // Nothing else writes these texts, so every rebuilt JPEG header carries them empty.
    ExifMake.clear();
    ExifModel.clear();
    ExifSoftware.clear();
    ExifRights.clear();
    pool = std::make_unique<Client>(this, poolCount, factory);
}

TolvikClientBase::~TolvikClientBase() = default;

void TolvikClientBase::OnTransferBegin(bool) {}
void TolvikClientBase::OnTransferConnected(bool) {}
void TolvikClientBase::OnTransferWork(bool, int, unsigned) {}
void TolvikClientBase::OnTransferEnd(bool) {}
void TolvikClientBase::OnDataPacket(int, int) {}

void TolvikClientBase::TftpDataPacket(int block, int packetSize) {
    // A register reply is two bytes: a second block with data is refused before it is stored or acknowledged,
    // so a peer cannot grow the request stream.
    if (receivingRegisterReply && block != 1 && packetSize > kDataHeaderSize)
        throw GIdException(0, "register reply is longer than one block", true);
    OnDataPacket(block, packetSize);
}

void TolvikClientBase::SetHost(const GString& ip) {
    if (ip == pool->Host()) return;
    // A member's block size may have been changed by an option acknowledgement.
    pool->SetBlockSize(blockSize);
    pool->SetHost(ip);
}

void TolvikClientBase::GetReply(const GString& name, GExternalAllocateStream& reply) {
    reply.Clear();
    RegisterReplyScope scope(receivingRegisterReply);
    pool->Get(name, &reply);
}

void TolvikClientBase::SetRegister(unsigned char reg, unsigned value) {
    if (value > kMaxRegisterValue) throw ETLParameterOutOfRange("register value must be less then 65536");
    if (reg == kPageRegister) page = static_cast<int>(value);
    if (page == kNeverZeroPage && reg == kNeverZeroRegister && value == 0) value = 1;

    GExternalAllocateStream request;
    NewRequest(request);
    if (binaryRegisters) {
        char* bytes = request.Data();
        bytes[0] = static_cast<char>(reg);
        bytes[1] = static_cast<char>(value >> 8);
        bytes[2] = static_cast<char>(value & 0xFF);
        pool->Put(&request, "reg_set");
    } else if (reg != kPageRegister) {
        // The text form names the page in every request; the reply is not looked at.
        GetReply("setreg?page=" + Decimal(static_cast<unsigned>(page)) + ";reg=" + Decimal(reg) +
                     ";val=" + Decimal(value) + ";",
                 request);
    }
}

int TolvikClientBase::GetRegister(unsigned char reg) {
    GExternalAllocateStream request;
    NewRequest(request);
    if (binaryRegisters) {
        request.Data()[0] = static_cast<char>(reg);
        pool->Put(&request, "reg_sset");
        GetReply("reg_get", request);
    } else {
        GetReply("getreg?page=" + Decimal(static_cast<unsigned>(page)) + ";reg=" + Decimal(reg) + ";", request);
    }
    // Fewer than two bytes would leave part of the value to whatever the stream held before.
    if (request.Size() < kReplyValueBytes) throw GIdException(0, "register reply is too short", true);
    const auto* value = reinterpret_cast<const unsigned char*>(request.Data());
    return value[0] * 256 + value[1];
}

void TolvikClientBase::SetPage(int p) {
    page = p;
    SetRegister(kPageRegister, static_cast<unsigned>(p));
}
