// The UDP object: broadcast, send, receive and connect over one socket and one reused packet buffer.
#pragma once

#include <memory>
#include <optional>

#include "foundation/Gmemorystream.h"
#include "foundation/Gutil.h"
#include "network/Gidaddress.h"
#include "network/Giddatagram.h"

class GIdUDPBase : public GIdDatagram {
public:
    static constexpr unsigned kPacketCapacity = 16384;

    GIdUDPBase();

    void Reset() override;

    // One datagram to 255.255.255.255 out of every up broadcast-capable IPv4 adapter; no wait before it.
    void SendBroadcast(const char* data, int length, int port);
    int SendTo(const GIdAddress& to, const char* data, int length, timeval limit);
    int Send(const char* data, int length, timeval limit);
    // At least 1 byte; a datagram longer than size fails the receive.
    int ReceiveFrom(char* buffer, int size, GIdAddress& from, timeval limit);
    int Receive(char* buffer, int size, timeval limit);
    // As ReceiveFrom, but datagrams from any other host are dropped unread within the same limit; every port of host
    // is heard, also while connected.
    int ReceiveFromHost(in_addr_t host, char* buffer, int size, GIdAddress& from, timeval limit);
    // One datagram as text up to its first zero byte.
    GString ReceiveString(timeval limit);
    // Makes to the fixed peer: from then on only its datagrams are received, Send goes to it, and its port being
    // closed fails the sends and receives. The socket itself stays unconnected, so this costs no system call.
    void Connect(const GIdAddress& to);
    // Undoes Connect: datagrams from anyone are received again, and no delivery error fails a call.
    void Disconnect();
    // The peer Connect fixed; none before it and after Disconnect.
    const std::optional<GIdAddress>& ConnectedPeer() const { return connectedPeer; }
    // Drops one datagram, or the news of one that was not delivered, waiting on the socket, without waiting for one
    // and without raising; false when there was none.
    bool DropWaitingDatagram();

    // The one buffer for every datagram this object builds or receives.
    std::unique_ptr<GStream> packet;

protected:
    // For reading, the receive call itself waits, which spares a system call a datagram: this only gives the socket
    // the limit as its receive time-out. Writing waits as every socket does.
    timeval Wait(bool forWrite, timeval limit) override;

private:
    // What the delivery errors read from the socket said: whether there were any, and the error of the peer's.
    struct DeliveryErrors {
        bool any = false;
        int peer = 0;
    };

    int ReceiveDatagram(char* buffer, int size, GIdAddress* from, timeval limit, const in_addr_t* onlyHost = nullptr);
    bool SendBroadcastByAdapters(const char* data, int length, int port);
    void WaitForSend(timeval limit);
    void SetReceiveWait(int ms);
    DeliveryErrors ReadDeliveryErrors();
    [[noreturn]] void ThrowPeerError(int error, const char* text) const;

    // Datagrams queued before the connect stay on the socket; the receives drop those from anyone else.
    std::optional<GIdAddress> connectedPeer;
    bool hearsDeliveryErrors = false;  // asked for from the first Connect on
    int receiveWaitMs = 0;             // the socket's receive time-out; 0 while it has none
};
