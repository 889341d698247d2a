// The turn that the address helpers take for every change of an adapter's addresses: while one holds it, no other
// reads the table to decide a change, changes an address, or raises and puts back an adapter's promote_secondaries.
#pragma once

namespace netadmin {

// The file whose lock is the turn: the helper's own executable, opened read-only. Only those who may read it can
// lock it, and the install leaves it readable by root and the helper's group alone, so no one else can hold the
// turn. Every helper started from the file shares it, whichever network namespace it runs in.
class TurnFile {
public:
    static constexpr char kOwnExecutable[] = "/proc/self/exe";

    explicit TurnFile(const char* path = kOwnExecutable);
    ~TurnFile();
    TurnFile(const TurnFile&) = delete;
    TurnFile& operator=(const TurnFile&) = delete;

    // -1 when the file could not be opened: then there is no turn to be had.
    int Fd() const { return fd_; }

private:
    int fd_;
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
