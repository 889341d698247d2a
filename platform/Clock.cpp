/*
 * Supplies the real clock, a virtual clock that adds elapsed milliseconds to a fixed local start,
 * and the current clock: the system one unless a ScopedClock has installed another, which it
 * restores when destroyed.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000;

LocalTime FromTm(const std::tm& tm, int millisecond) {
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millisecond};
}

SystemClock& TheSystemClock() {
    static SystemClock clock;
    return clock;
}

Clock* g_current = nullptr;

}  // namespace

uint64_t SystemClock::MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds truncate to whole milliseconds.
    return static_cast<uint64_t>(now.tv_sec) * kMsPerSecond + static_cast<uint64_t>(now.tv_nsec / kNsPerMs);
}

LocalTime SystemClock::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    return FromTm(tm, static_cast<int>(now.tv_nsec / kNsPerMs));
}

void SystemClock::Sleep(unsigned ms) {
    timespec left{static_cast<time_t>(ms / kMsPerSecond), static_cast<long>(ms % kMsPerSecond) * kNsPerMs};
    // nanosleep writes the time still to sleep into left, so an interrupted sleep resumes for the
    // remainder instead of starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LocalTime VirtualClock::Now() {
    // Calendar arithmetic in UTC: the start is already local, only the elapsed time is added.
    std::tm tm{};
    tm.tm_year = start_.year - 1900;
    tm.tm_mon = start_.month - 1;
    tm.tm_mday = start_.day;
    tm.tm_hour = start_.hour;
    tm.tm_min = start_.minute;
    tm.tm_sec = start_.second;
    // Milliseconds carry into seconds: a start at millisecond 900 with 250 ms elapsed adds 1 s and
    // leaves millisecond 150.
    const int64_t totalMs = static_cast<int64_t>(start_.millisecond) + static_cast<int64_t>(elapsed_);
    const time_t seconds = timegm(&tm) + static_cast<time_t>(totalMs / kMsPerSecond);
    std::tm out{};
    gmtime_r(&seconds, &out);
    return FromTm(out, static_cast<int>(totalMs % kMsPerSecond));
}

Clock& CurrentClock() { return g_current != nullptr ? *g_current : TheSystemClock(); }

// Keeps the clock that was current, so nested scopes ended in reverse order each restore the one
// before them.
ScopedClock::ScopedClock(Clock& replacement) : previous_(g_current) { g_current = &replacement; }

ScopedClock::~ScopedClock() { g_current = previous_; }
