// The floor of a register-sized TFTP exchange: its five datagrams sent and received with a bare socket, no library.
#pragma once

#include <netinet/in.h>

#include <string>

class BareExchange {
public:
    // One socket for every exchange; an answer missing for a second fails the exchange.
    BareExchange();
    ~BareExchange();
    BareExchange(const BareExchange&) = delete;
    BareExchange& operator=(const BareExchange&) = delete;

    // Reads a one-block file in netascii with block size 1450: the request, its OACK, ACK 0, DATA 1, ACK 1.
    // The DATA block's payload size, or -1 when an answer is missing or not the one that step expects.
    int Read(const sockaddr_in& server, const std::string& file);

private:
    int sock_;
};

// The address of a UDP service on this machine.
sockaddr_in LocalService(const char* address, int port);
