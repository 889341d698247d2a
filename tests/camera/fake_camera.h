// A camera behind the camera client's pool without sockets: register memory per page, both register forms,
// TFTP-like delivery of replies in blocks with the transfer events, and a log of every transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera/Tolviktransfer.h"

class FakeCamera {
public:
    struct Transfer {
        unsigned member;  // which pool member ran it
        bool upload;
        std::string name;
        std::string content;  // what a write sent, from the stream's position to its end
    };

    // What each pool member was told, in order ("blockSize 1450", "host 10.0.0.1", ...).
    struct Member {
        unsigned blockSize = 0;
        unsigned timeoutMs = 0;
        unsigned retries = 0;
        std::string host;
        int port = 0;
        unsigned waitingDatagrams = 0;  // stale datagrams on the member's socket
        std::vector<std::string> settings;
    };

    // Makes the pool's members; each is numbered in the order the pool asks for them.
    TolvikTransferFactory Factory();

    // Register memory, page -> register -> value; both forms read and write it.
    std::map<unsigned, std::map<unsigned, uint16_t>> registers;

    // The reply bytes of a read, in place of the camera's own answer; nullopt answers as the camera would.
    std::function<std::optional<std::string>(const std::string& name)> reply;

    // The transfer with this number (0-based, over all members) fails with a time-out instead.
    std::optional<size_t> timeoutAt;

    std::vector<Transfer> log;
    std::vector<Member> members;

    // The names of the logged transfers, in order.
    std::vector<std::string> Names() const;

private:
    friend class FakeTransfer;
    std::string Answer(const std::string& name);
    void Take(const std::string& name, const std::string& content);

    unsigned binaryPage = 0;         // the page that register 127 selected
    unsigned requestedRegister = 0;  // the register named by the last "reg_sset"
    size_t transfers_ = 0;
};

// The value as a register reply carries it: high byte first.
std::string RegisterReply(uint16_t value);
