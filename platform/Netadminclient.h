// The window's way to the three adapter changes: the helper tessaru-netadmin beside the program's executable,
// which alone holds CAP_NET_ADMIN. Started at the first change, spoken to over a socket pair; every failure
// (no helper, no capability, a dead or silent helper) ends as false, never as a wait without end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Rtnetlink.h"

namespace platform {

class NetadminClient {
public:
    // A change takes the helper two kernel exchanges, each bounded at 2 s by the netlink socket.
    static constexpr int kAnswerWaitMs = 6000;

    explicit NetadminClient(std::string program, int answerWaitMs = kAnswerWaitMs);
    // Closes the pipe, upon which the helper deletes every address it added and ends; waits a while for that.
    ~NetadminClient();
    NetadminClient(const NetadminClient&) = delete;
    NetadminClient& operator=(const NetadminClient&) = delete;

    bool AddAddress(const AddressKey& key, uint32_t mask);
    bool DeleteAddress(const AddressKey& key, uint32_t mask);
    bool DeleteNeighbour(uint32_t index, uint32_t ip);

private:
    // One request line, one answer line; true when the helper answered "ok".
    bool Ask(const std::string& request);
    bool Start();
    bool Send(const std::string& request);
    bool Receive(std::string& answer);
    // Gives up on the helper: later changes fail at once.
    void Abandon();
    void Stop();

    std::mutex mutex_;
    const std::string program_;
    const int answerWaitMs_;
    int fd_ = -1;
    pid_t helper_ = -1;
    pid_t owner_ = 0;  // the process that started the helper: a forked child starts one of its own
    bool started_ = false;
};

// The helper's path: beside the running executable (/proc/self/exe), never looked up elsewhere.
std::string NetadminBesideProgram();

}  // namespace platform
