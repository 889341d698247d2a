/*
 * Holds one socket, closing and re-creating it, and waits on it. Reset empties both poll records,
 * closes, then asks the subclass to create a fresh socket. Wait polls once for read or write
 * readiness and raises on a time-out or failure.
 */
#include "network/Gidcomponent.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "network/Gidutils.h"

GIdComponent::~GIdComponent() { Close(); }

void GIdComponent::Reset() {
    readSet = pollfd{kInvalidSocket, 0, 0};
    writeSet = pollfd{kInvalidSocket, 0, 0};
    Close();
    CreateSocket();
}

void GIdComponent::Close() {
    // Closing again, as the destructor does after an explicit Close, ends here.
    if (sock == kInvalidSocket) return;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    sock = kInvalidSocket;
}

timeval GIdComponent::Wait(bool forWrite, timeval limit) {
    if (sock == kInvalidSocket) throw GIdException(0, "invalid socket", false);
    pollfd& set = forWrite ? writeSet : readSet;
    const short wanted = forWrite ? POLLOUT : POLLIN;
    set = pollfd{sock, wanted, 0};
    // An error or hang-up counts as ready: the following call then reports the socket's error.
    const short ready = wanted | POLLERR | POLLHUP;
    // One deadline spans the retries after EINTR, so an interrupted poll waits only for the time
    // left.
    const Deadline deadline(TimeValueToMs(limit));
    for (;;) {
        const int result = poll(&set, 1, deadline.RemainingMs());
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) throw GIdException(errno, "select failed", false);
        if (result == 0) throw GIdETimeout();
        if ((set.revents & ready) == 0) throw GIdException(errno, "select socket is not in set", false);
        return limit;
    }
}
