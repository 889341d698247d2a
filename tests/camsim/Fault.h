// Faults a test plants in a simulated camera, at a chosen request and packet.
#pragma once

#include <cstdint>
#include <string>

namespace tessaru::camsim {

struct Fault {
    enum class Action {
        kDrop,          // the chosen packet is not sent, `count` times in a row (its repeats go out)
        kDelay,         // the chosen packet goes out `delayMs` later
        kDuplicate,     // the chosen packet goes out `count` more times
        kReorder,       // DATA `block` goes out after DATA `block` + 1
        kError,         // an ERROR packet in place of the chosen packet; the transfer ends
        kStale,         // `count` old datagrams to the client's port: after the transfer, or before the answer
        kShortTrailer,  // the picture trailer is cut to `count` bytes
        kNoTrailer,     // the picture comes without a trailer
        kResetFlag,     // the picture trailer reports a reset
        kIgnore,        // the request is not answered at all
        kSilence,       // from this request on the camera answers nothing for `delayMs` (0: for good)
    };

    static constexpr int kAnswer = -1;  // the first packet that answers the request
    static constexpr int kEveryPacket = -2;

    Action action = Action::kDrop;
    // Which request: the `request`-th (from 1) whose file name begins with `file` (empty: any); 0 means every one.
    // With `discovery` set, the discovery requests are counted instead and only drop, delay, duplicate and ignore
    // apply.
    int request = 1;
    std::string file;
    bool discovery = false;
    // Which packet of its transfer: the block number (0 is the option acknowledgement, or the ACK 0 of an upload).
    int block = kAnswer;

    int count = 1;
    unsigned delayMs = 0;
    uint16_t errorCode = 0;
    std::string errorText = "simulated error";
    bool beforeAnswer = false;  // stale datagrams before the answer, into the client's connect phase
};

// The name a fault has in the request log.
const char* ToString(Fault::Action action);

}  // namespace tessaru::camsim
