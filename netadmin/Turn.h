// The turn that the address helpers of one network namespace take to change an adapter's promote_secondaries and
// delete under it: while one holds it, no other reads the setting, changes it or puts it back.
#pragma once

namespace netadmin {

// An abstract socket name, held while it is bound. Its scope is the network namespace, as the adapters' settings
// are, whatever file a helper was started from; the kernel frees it however its holder ends, and nothing is written
// to disk.
class Turn {
public:
    static constexpr char kName[] = "tessaru-netadmin.promote_secondaries";
    // How long a deletion waits for its turn: a holder that was stopped must not stall the others.
    static constexpr int kWaitMs = 2000;

    // Waits up to waitMs for the turn; Held() tells whether it came.
    explicit Turn(int waitMs = kWaitMs);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace netadmin
