// The pool's members as TFTP clients whose events enter the owning camera client.
#include "camera/Tolvikclientbase.h"
#include "network/Gidtftpclient.h"

namespace {

constexpr unsigned kMsPerSecond = 1000;
constexpr unsigned kUsPerMs = 1000;

class TftpTransfer final : public TolvikTransfer {
public:
    explicit TftpTransfer(TolvikClientBase& owner) {
        // Each entry passes on to the owner's virtual event, so a subclass's override receives it.
        client_.owner = &owner;
        client_.onBegin = &TolvikClientBase::TftpBegin;
        client_.onConnected = &TolvikClientBase::TftpConnected;
        client_.onWork = &TolvikClientBase::TftpWork;
        client_.onEnd = &TolvikClientBase::TftpEnd;
        client_.onDataPacket = &TolvikClientBase::TftpDataPacket;
    }

    void Get(const GString& name, GStream& into) override { client_.Get(name, into); }
    void Put(GStream& from, const GString& name) override { client_.Put(from, name); }
    unsigned GetBlockSize() const override { return client_.blockSize; }
    void SetBlockSize(unsigned n) override { client_.blockSize = n; }
    void SetReceiveTimeout(unsigned ms) override {
        client_.receiveTimeout = {static_cast<time_t>(ms / kMsPerSecond),
                                  static_cast<suseconds_t>((ms % kMsPerSecond) * kUsPerMs)};
    }
    void SetRetries(unsigned n) override { client_.SetRetries(n); }
    void SetHost(const GString& host) override { client_.SetHost(host); }
    void SetPort(int port) override { client_.SetPort(port); }
    // Asked before every transfer, where an empty socket is the rule: one receive that does not wait and raises
    // nothing, also for the news of an earlier transfer's undelivered datagram.
    bool DropWaitingDatagram() override { return client_.DropWaitingDatagram(); }
    GIdTFTPClientUse<TolvikClientBase>* Tftp() override { return &client_; }

private:
    GIdTFTPClientUse<TolvikClientBase> client_;
};

}  // namespace

std::unique_ptr<TolvikTransfer> MakeTftpTransfer(TolvikClientBase& owner) {
    return std::make_unique<TftpTransfer>(owner);
}
