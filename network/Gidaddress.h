// An IPv4 socket address in the platform's own record, so that socket calls take it directly.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "foundation/Gutil.h"

class GIdAddress {
public:
    // 255.255.255.255, port 0.
    GIdAddress();
    explicit GIdAddress(int port);

    // The dotted decimal text of the address.
    GString ToString() const;

    int Port() const { return ntohs(address.sin_port); }
    void SetPort(int port) { address.sin_port = htons(static_cast<uint16_t>(port)); }
    // The address in network byte order.
    in_addr_t Host() const { return address.sin_addr.s_addr; }
    void SetHostText(const char* text);

    const sockaddr* Sockaddr() const { return reinterpret_cast<const sockaddr*>(&address); }
    sockaddr* Sockaddr() { return reinterpret_cast<sockaddr*>(&address); }

    bool operator==(const GIdAddress& other) const { return Host() == other.Host() && Port() == other.Port(); }

    sockaddr_in address{};
};
