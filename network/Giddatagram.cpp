/*
 * Opens the UDP socket at construction and on Reset, raising with errno when the platform gives
 * none.
 */
#include "network/Giddatagram.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

GIdDatagram::GIdDatagram() { GIdDatagram::CreateSocket(); }

void GIdDatagram::CreateSocket() {
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0) {
        sock = kInvalidSocket;
        throw GIdException(errno, "Allocating socket failed!", false);
    }
}
