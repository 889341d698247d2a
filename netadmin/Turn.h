// The turn that the address helpers take for every change of an adapter's addresses: while one holds it, no other
// reads the table to decide a change, changes an address, or raises and puts back an adapter's promote_secondaries.
#pragma once

#include <sys/types.h>

#include <string>

namespace netadmin {

// The file whose lock is the turn: tessaru-netadmin.turn beside the helper's executable. The build makes it closed
// and keeps it, so helpers started before and after a rebuild or reinstall of the helper lock the same file. Whoever
// can open it can hold the turn: it is taken only when no one but root and the helper's group can open it, or make
// it openable.
class TurnFile {
public:
    static constexpr char kName[] = "tessaru-netadmin.turn";

    // The running helper's: beside its executable as its resolved path names it, the executable's group its group.
    static TurnFile BesideOwnExecutable();

    // The file at path, refused unless it is closed to all but root and the group.
    TurnFile(const std::string& path, gid_t group);
    ~TurnFile();
    TurnFile(const TurnFile&) = delete;
    TurnFile& operator=(const TurnFile&) = delete;

    // -1 when there is no turn to be had: the file could not be opened, or was refused.
    int Fd() const { return fd_; }
    // Why there is no turn, or empty.
    const std::string& Problem() const { return problem_; }

private:
    // No file: only the reason.
    explicit TurnFile(std::string problem);
    // Why others could open the open file, or empty.
    std::string OpenToOthers(gid_t group) const;

    int fd_ = -1;
    std::string problem_;
};

// The turn, held while it lives.
class Turn {
public:
    // How long a change waits for its turn: a holder that was stopped must not stall the others.
    static constexpr int kWaitMs = 2000;

    // Waits up to waitMs for the turn; Held() tells whether it came.
    explicit Turn(const TurnFile& file, int waitMs = kWaitMs);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;  // the turn file, while its lock is held
};

}  // namespace netadmin
