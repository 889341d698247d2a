// One TFTP client of the camera client's pool, seen through what the pool asks of it.
// The pool drives real TFTP clients through it; tests put a fake camera in their place.
#pragma once

#include <functional>
#include <memory>

#include "foundation/Gmemorystream.h"
#include "foundation/Gstring.h"

class TolvikClientBase;
template <class Owner>
class GIdTFTPClientUse;

class TolvikTransfer {
public:
    TolvikTransfer() = default;
    virtual ~TolvikTransfer() = default;
    TolvikTransfer(const TolvikTransfer&) = delete;
    TolvikTransfer& operator=(const TolvikTransfer&) = delete;

    // One TFTP read of name into the stream from its position; one TFTP write of the stream from its position.
    virtual void Get(const GString& name, GStream& into) = 0;
    virtual void Put(GStream& from, const GString& name) = 0;

    virtual unsigned GetBlockSize() const = 0;
    virtual void SetBlockSize(unsigned n) = 0;
    virtual void SetReceiveTimeout(unsigned ms) = 0;
    virtual void SetRetries(unsigned n) = 0;
    virtual void SetHost(const GString& host) = 0;
    virtual void SetPort(int port) = 0;
    // Receives one datagram already waiting on the member's socket and drops it; false when none is waiting.
    virtual bool DropWaitingDatagram() = 0;

    // The TFTP client behind this member, for what lies beyond the pool (its socket); null in a fake.
    virtual GIdTFTPClientUse<TolvikClientBase>* Tftp() { return nullptr; }
};

// Makes one pool member whose transfer events go to the owner's event entries (TolvikClientBase::Tftp...).
using TolvikTransferFactory = std::function<std::unique_ptr<TolvikTransfer>(TolvikClientBase& owner)>;

// The pool's members as TFTP clients on UDP sockets.
std::unique_ptr<TolvikTransfer> MakeTftpTransfer(TolvikClientBase& owner);
