// The window's way to the three adapter changes: the helper tessaru-netadmin beside the program's executable,
// which alone holds CAP_NET_ADMIN. Started at the first change, spoken to over a socket pair; every failure
// (no helper, no capability, a dead or silent helper) ends as false, never as a wait without end.
//
// A run of changes (one search's additions, the end's deletions, one ARP purge) waits on the helper for at most one
// answer wait in all: once that is spent, every further change of the run fails at once without asking. A slow
// helper is not given up for it: its late answer is read and dropped at the start of the next run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Deadline.h"
#include "platform/Rtnetlink.h"

namespace platform {

class NetadminClient {
public:
    // A change takes the helper a few kernel exchanges, each answered at once by a working kernel and bounded at 2 s
    // by the helper's netlink socket; an add or a deletion waits for the helpers' turn 2 s at most. Only an
    // address table that other programs keep changing holds a read up longer (5 s at most), and a change can then
    // outlast the wait: the helper is given up.
    static constexpr int kAnswerWaitMs = 6000;

    explicit NetadminClient(std::string program, int answerWaitMs = kAnswerWaitMs);
    // Closes the pipe, upon which the helper deletes every address it added and ends; waits a while for that.
    ~NetadminClient();
    NetadminClient(const NetadminClient&) = delete;
    NetadminClient& operator=(const NetadminClient&) = delete;

    bool AddAddress(const AddressKey& key, uint32_t mask);
    bool DeleteAddress(const AddressKey& key, uint32_t mask);
    bool DeleteNeighbour(uint32_t index, uint32_t ip);

    // Runs nest; the outermost one sets the bound. Outside any run a change waits one answer wait alone.
    void BeginRun();
    void EndRun();

private:
    enum class Wait { kAnswered, kRunSpent, kBroken };

    // One request line, one answer line; true when the helper answered "ok".
    bool Ask(const std::string& request);
    bool Start();
    bool Send(const std::string& request);
    // Waits for the owed answer within its own and the run's bound; a helper that broke is given up.
    bool Await(std::string& answer);
    Wait Receive(std::string& answer);
    bool RunSpent() const;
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
    int runDepth_ = 0;
    std::optional<Deadline> runEnd_;     // set while a run is open
    std::optional<Deadline> answerDue_;  // set while the answer to the last request is owed
    std::string partial_;                // what has come of the owed answer
};

// The helper's path: beside the running executable (/proc/self/exe), never looked up elsewhere.
std::string NetadminBesideProgram();

}  // namespace platform
