// The one clock of the program: monotonic milliseconds, local time and sleep; tests put a virtual clock in its place.
#pragma once

#include <cstdint>

struct LocalTime {
    int year = 1970;  // four digits
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const LocalTime&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes back. Elapsed times are measured with it.
    virtual uint64_t MonotonicMs() = 0;
    // The wall-clock time in the local zone; only names files and stamps headers.
    virtual LocalTime Now() = 0;
    virtual void Sleep(unsigned ms) = 0;
};

class SystemClock : public Clock {
public:
    uint64_t MonotonicMs() override;
    LocalTime Now() override;
    void Sleep(unsigned ms) override;
};

// Time moves only when a test advances it or something sleeps on it.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(LocalTime start = {}) : start_(start) {}

    uint64_t MonotonicMs() override { return elapsed_; }
    LocalTime Now() override;
    void Sleep(unsigned ms) override { elapsed_ += ms; }
    void Advance(uint64_t ms) { elapsed_ += ms; }

private:
    LocalTime start_;
    uint64_t elapsed_ = 0;
};

// The clock every part of the program reads; the system clock unless a ScopedClock replaces it.
Clock& CurrentClock();

class ScopedClock {
public:
    explicit ScopedClock(Clock& replacement);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};
