/*
 * Converts between time values and milliseconds, and skips zero padding in a packet stream.
 */
#include "network/Gidutils.h"

#include <algorithm>
#include <climits>

#include "foundation/Gmemorystream.h"

void SkipZeroBytes(GStream& stream) {
    while (stream.Position() < stream.Size()) {
        char byte = 0;
        const unsigned position = stream.Position();
        stream.Read(&byte, 1);
        if (byte != 0) {
            // Steps back so the first nonzero byte is still there to be read.
            stream.Seek(position);
            return;
        }
    }
}

int TimeValueToMs(const timeval& value) {
    // Microseconds round up, so 1 s and 1 µs gives 1001 ms.
    const int64_t ms = static_cast<int64_t>(value.tv_sec) * 1000 + (static_cast<int64_t>(value.tv_usec) + 999) / 1000;
    return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

timeval MsToTimeValue(unsigned ms) {
    timeval value{};
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
    return value;
}
