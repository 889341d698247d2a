// The floor of a register-sized TFTP read: the same datagrams as the program's client sends and receives, by one bare
// socket and nothing else.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tessaru::bench {

// A read request as the program sends it: mode "netascii" and the option "blksize" 1450.
std::string ReadRequest(const std::string& file);

// count exchanges of request, OACK, ACK 0, one DATA block of 2 bytes, ACK 1 with the server at the address; the
// request of exchange i is request(i). False when an answer did not come or was not the expected one.
bool BareExchanges(const sockaddr_in& server, int count, const std::function<std::string(int)>& request);

// 127.0.0.1 at the port.
sockaddr_in Loopback(uint16_t port);

}  // namespace tessaru::bench
