/*
 * Ties the UDP object to the peer address the client itself is, taking each receive's limit from
 * receiveTimeout; a changed host or port resets the socket first.
 */
#include "network/Gidudpclient.h"

#include <cstring>

GIdUDPClient::GIdUDPClient() = default;

// A zero limit skips the wait, so a socket that cannot take the datagram at once fails with a
// time-out.
int GIdUDPClient::SendToPeer(const char* data, int length) { return SendTo(Peer(), data, length, timeval{0, 0}); }

int GIdUDPClient::ReceiveFrom(char* buffer, int size, GIdAddress& from) {
    return GIdUDPBase::ReceiveFrom(buffer, size, from, receiveTimeout);
}

int GIdUDPClient::Receive(char* buffer, int size) { return GIdUDPBase::Receive(buffer, size, receiveTimeout); }

void GIdUDPClient::SetHost(const char* text) {
    if (std::strcmp(text, ToString().c_str()) == 0) return;
    Reset();
    SetHostText(text);
}

void GIdUDPClient::SetHost(const GString& text) { SetHost(text.c_str()); }

void GIdUDPClient::SetPort(int port) {
    if (port == Port()) return;
    Reset();
    GIdAddress::SetPort(port);
}
