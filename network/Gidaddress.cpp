#include "network/Gidaddress.h"

#include <arpa/inet.h>

GIdAddress::GIdAddress() : GIdAddress(0) {}

GIdAddress::GIdAddress(int port) {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    SetPort(port);
}

GString GIdAddress::ToString() const {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return GString(text);
}

void GIdAddress::SetHostText(const char* text) {
    // inet_addr gives INADDR_NONE (255.255.255.255) for any text it cannot read, as the callers expect.
    address.sin_addr.s_addr = inet_addr(text);
}
