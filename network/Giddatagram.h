// The UDP socket: every datagram object holds an open socket from construction on.
#pragma once

#include "network/Gidcomponent.h"

class GIdDatagram : public GIdComponent {
public:
    GIdDatagram();
    void CreateSocket() override;
};
