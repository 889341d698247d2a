// Root of the socket classes, the socket start-up object and the socket error family.
#pragma once

#include <cstdint>

#include "foundation/Gexception.h"

// Every failure of the socket and TFTP layer; code carries errno where the platform failed.
class GIdException : public GException {
public:
    GIdException(int code, const char* message, bool flag) : GException(code, message, flag) {}
};

// A wait expired; callers catch this class alone to re-send or to end a drain.
class GIdETimeout : public GIdException {
public:
    GIdETimeout() : GIdException(0, "timeout", true) {}
};

class GIdEBroadcast : public GIdException {
public:
    explicit GIdEBroadcast(int code) : GIdException(code, "broadcast failed", false) {}
};

// A receive returned an empty datagram.
class GIdEClosedGracefully : public GIdException {
public:
    explicit GIdEClosedGracefully(int code) : GIdException(code, "closed gracefully", false) {}
};

// The connected peer's port is closed: a send or receive fails with this, the text being the one of that call.
class GIdEPortUnreachable : public GIdException {
public:
    GIdEPortUnreachable(int code, const char* message) : GIdException(code, message, false) {}
};

class GIdBase {
public:
    // POSIX sockets need no start-up; the object keeps the one place where it would happen.
    class WinDllInit {
    public:
        WinDllInit() = default;
        ~WinDllInit() = default;
        WinDllInit(const WinDllInit&) = delete;
        WinDllInit& operator=(const WinDllInit&) = delete;

        int32_t majorVersion = 2;
        int32_t minorVersion = 2;
    };

    GIdBase() = default;
    virtual ~GIdBase() = default;
    GIdBase(const GIdBase&) = delete;
    GIdBase& operator=(const GIdBase&) = delete;
};
