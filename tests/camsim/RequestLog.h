// What a simulated camera records of every request, for tests to read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaru::camsim {

struct RegisterAccess {
    enum class Form { kBinary, kText };
    enum class Kind { kRead, kWrite, kSelect };  // select: the register a binary read will answer
    Form form = Form::kText;
    Kind kind = Kind::kRead;
    int page = 0;
    int number = 0;
    uint16_t value = 0;  // written, or answered
};

struct LogEntry {
    enum class Kind { kRead, kWrite, kDiscovery };
    enum class Outcome {
        kPending,  // still running
        kCompleted,
        kRefused,   // answered with an ERROR
        kTimedOut,  // the client stopped answering
        kIgnored,   // not answered: camera quiet, or a fault
        kReplaced,  // the same client sent a new request first
        kAborted,   // the client ended it with an ERROR
    };

    size_t order = 0;                                  // from 1, per camera, across requests of every kind
    std::chrono::steady_clock::time_point received{};  // when the request arrived
    Kind kind = Kind::kRead;
    std::string peer;  // address:port of the client
    std::string file;  // as received
    std::string mode;
    std::vector<std::pair<std::string, std::string>> options;
    unsigned blockSize = 0;  // as agreed: the option acknowledged, or 512
    size_t bytes = 0;        // payload sent for a read, received for a write
    std::optional<RegisterAccess> access;
    std::vector<std::string> faults;  // faults that acted on it, by name
    Outcome outcome = Outcome::kPending;
    uint16_t errorCode = 0;
};

const char* ToString(LogEntry::Outcome outcome);

}  // namespace tessaru::camsim
