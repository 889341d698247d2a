// A point on the monotonic clock that waits count down to, so a wait that is restarted keeps its limit.
#pragma once

#include <chrono>

class Deadline {
public:
    explicit Deadline(int ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    // Milliseconds left, rounded up; 0 once the point has passed.
    int RemainingMs() const;

private:
    std::chrono::steady_clock::time_point end_;
};
