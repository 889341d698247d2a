// TolvikClientBase: the bottom of the camera client, with its pool of TFTP clients and the register protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/Tolviktransfer.h"
#include "foundation/Gmemorystream.h"
#include "foundation/Gstring.h"

class TolvikClientBase {
public:
    // Register protocol values.
    static constexpr unsigned kPageRegister = 127;
    static constexpr unsigned kMaxRegisterValue = 65535;
    static constexpr unsigned kRequestLength = 256;
    static constexpr unsigned kReplyValueBytes = 2;  // the value, high byte first
    // Page 3 register 78 never receives 0.
    static constexpr int kNeverZeroPage = 3;
    static constexpr unsigned kNeverZeroRegister = 78;
    static constexpr unsigned kDefaultBlockSize = 1450;
    static constexpr unsigned kDefaultPoolCount = 4;

    // The pool of TFTP clients bound to one camera address, taken round robin.
    class Client {
    public:
        static constexpr int kTftpPort = 69;
        static constexpr unsigned kDefaultTimeoutMs = 500;
        static constexpr unsigned kRetries = 3;
        static constexpr const char* kInitialHost = "127.0.0.1";

        // An empty factory gives TFTP clients on UDP sockets.
        Client(TolvikClientBase* owner, unsigned requested, const TolvikTransferFactory& factory);
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        void SetHost(const GString& host);
        const char* GetHost() const { return host.c_str(); }
        const GString& Host() const { return host; }
        void SetTimeout(unsigned ms);
        unsigned GetTimeout() const { return timeoutMs; }
        unsigned GetRetries() const { return retries; }
        void SetBlockSize(unsigned n);
        unsigned GetBlockSize() const { return blockSize; }

        // One transfer on the next member; the index stays advanced when the transfer fails.
        void Get(const GString& name, GStream* into);
        void Put(GStream* from, const GString& name);

        TolvikTransfer* Member(int i) { return members.at(static_cast<size_t>(i)).get(); }
        TolvikTransfer* CurrentMember() { return members[index].get(); }
        unsigned Count() const { return count; }
        unsigned Index() const { return index; }

    private:
        TolvikTransfer& Next();

        unsigned blockSize = kDefaultBlockSize;
        unsigned count;
        unsigned index = 0;
        int port = kTftpPort;
        unsigned timeoutMs = kDefaultTimeoutMs;
        unsigned retries = kRetries;
        GString host = kInitialHost;
        std::vector<std::unique_ptr<TolvikTransfer>> members;
    };

    // An empty factory gives real TFTP clients.
    TolvikClientBase(int context, unsigned poolCount, const TolvikTransferFactory& factory = {});
    virtual ~TolvikClientBase();
    TolvikClientBase(const TolvikClientBase&) = delete;
    TolvikClientBase& operator=(const TolvikClientBase&) = delete;

    // Transfer events of every pool member; empty here.
    virtual void OnTransferBegin(bool upload);
    virtual void OnTransferConnected(bool upload);
    virtual void OnTransferWork(bool upload, int block, unsigned bytes);
    virtual void OnTransferEnd(bool upload);
    virtual void OnDataPacket(int block, int packetSize);

    void SetHost(const GString& ip);
    const char* GetHost() const { return pool->GetHost(); }
    void SetTimeout(unsigned ms) { pool->SetTimeout(ms); }

    // Writes one register on the current page; a value above 65535 is refused before anything is sent.
    void SetRegister(unsigned char reg, unsigned value);
    // Reads one register on the current page: 0..65535.
    int GetRegister(unsigned char reg);
    // Selects the page of the following accesses (binary form: writes register 127; text form: sends nothing).
    void SetPage(int p);

    int GetPage() const { return page; }
    bool UsesBinaryRegisters() const { return binaryRegisters; }
    unsigned GetBlockSize() const { return blockSize; }
    int GetContext() const { return context; }
    Client& Pool() { return *pool; }

    // Where a pool member's TFTP events enter; they pass on to the virtual events above.
    void TftpBegin(bool upload) { OnTransferBegin(upload); }
    void TftpConnected(bool upload) { OnTransferConnected(upload); }
    void TftpWork(bool upload, int block, int bytes) { OnTransferWork(upload, block, static_cast<unsigned>(bytes)); }
    void TftpEnd(bool upload) { OnTransferEnd(upload); }
    void TftpDataPacket(int block, int packetSize);

protected:
    int context;
    std::unique_ptr<Client> pool;
    bool binaryRegisters = true;  // identification switches to the text form for good
    int page = 0;
    unsigned blockSize = kDefaultBlockSize;

private:
    // Downloads a register reply into the stream, which it empties first, and refuses a reply of more than one block.
    void GetReply(const GString& name, GExternalAllocateStream& reply);

    bool receivingRegisterReply = false;
};
