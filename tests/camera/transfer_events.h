// The events a TFTP client raises around a transfer, for the fakes that stand in for the camera client's pool members.
#pragma once

#include "camera/Tolvikclientbase.h"
#include "network/Gidbase.h"

// Runs a fake transfer as the TFTP client runs a real one: begin, the connection (which may fail), connected, the
// body, and the end, which comes also after a transport error.
template <class Connect, class Body>
void RunWithTransferEvents(TolvikClientBase& owner, bool upload, Connect connect, Body body) {
    try {
        owner.TftpBegin(upload);
        connect();
        owner.TftpConnected(upload);
        body();
    } catch (const GIdException&) {
        owner.TftpEnd(upload);
        throw;
    }
    owner.TftpEnd(upload);
}
