// SIGINT and SIGTERM as a readable descriptor, so that the program ends through its normal shut-down path
// (where PhantomIps' destructor removes the temporary addresses) instead of dying inside a handler.
#pragma once

class TerminationSignals {
public:
    // Installs the handlers; one object at a time. A second signal of the same kind ends the program at once.
    TerminationSignals();
    // Puts the previous handlers back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Becomes readable when SIGINT or SIGTERM has arrived; -1 when the pipe could not be made.
    int Fd() const { return readFd_; }
    // The number of a signal that arrived and was not taken yet, 0 when none.
    int Take();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};
