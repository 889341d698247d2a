// A UDP object bound to one peer address, with the receive time-out its users write directly.
#pragma once

#include "network/Gidaddress.h"
#include "network/Gidudpbase.h"

class GIdUDPClient : public GIdUDPBase, public GIdAddress {
public:
    GIdUDPClient();

    using GIdUDPBase::Receive;
    using GIdUDPBase::ReceiveFrom;

    // SendTo the peer, never waiting.
    int SendToPeer(const char* data, int length);
    int ReceiveFrom(char* buffer, int size, GIdAddress& from);
    int Receive(char* buffer, int size);
    // A changed host or port gives a fresh socket; the same one keeps the socket and its connection.
    void SetHost(const char* text);
    void SetHost(const GString& text);
    void SetPort(int port);

    GIdAddress& Peer() { return *this; }
    const GIdAddress& Peer() const { return *this; }

    timeval receiveTimeout{3, 0};
};
