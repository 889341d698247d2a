// Shared pieces of the TFTP client tests: a client aimed at a scripted peer and the outcome of a transfer.
#pragma once

#include <string>

#include "foundation/Gmemorystream.h"
#include "network/Gidtftpclient.h"
#include "tests/network/ScriptedTftpPeer.h"

namespace tessaru::test {

// n bytes of a pattern without CR or LF, different for each seed.
inline Bytes Pattern(size_t n, unsigned seed = 0) {
    Bytes bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + seed * 13 + i / 251) % 26);
    return bytes;
}

inline void AimAt(GIdTFTPClient& client, const ScriptedTftpPeer& peer, unsigned blockSize) {
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.receiveTimeout = timeval{0, 200000};
    client.blockSize = blockSize;
}

inline std::string BytesOf(GStream& stream) { return std::string(stream.Data(), stream.Size()); }

// The error text of a transfer, empty when it succeeded.
template <class Transfer>
std::string ErrorOf(Transfer&& transfer) {
    try {
        transfer();
    } catch (const GIdException& e) {
        return e.what();
    }
    return "";
}

}  // namespace tessaru::test
