/*
 * Milliseconds left before the deadline, rounded up and clamped to 0 through INT_MAX.
 */
#include "platform/Deadline.h"

#include <algorithm>
#include <climits>
#include <cstdint>

int Deadline::RemainingMs() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}
