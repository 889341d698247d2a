// The holder of one socket: closing, re-creating and waiting with a time limit.
#pragma once

#include <poll.h>
#include <sys/time.h>

#include "network/Gidbase.h"

class GIdComponent : public GIdBase {
public:
    static constexpr int kInvalidSocket = -1;

    GIdComponent() = default;
    ~GIdComponent() override;

    // Empties the wait sets, closes the socket and creates a fresh, unbound, unconnected one.
    virtual void Reset();
    virtual void CreateSocket() = 0;
    // Returns when the socket can be read (or written), else raises; the limit is returned unchanged.
    virtual timeval Wait(bool forWrite, timeval limit);

    // Shuts the socket down both ways and closes it; the results are ignored.
    void Close();

    int sock = kInvalidSocket;
    pollfd readSet{kInvalidSocket, 0, 0};
    pollfd writeSet{kInvalidSocket, 0, 0};
};
