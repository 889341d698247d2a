// Small helpers of the socket layer: time values, deadlines and packet reading.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "platform/Deadline.h"

class GStream;

// Advances the stream over zero bytes; stops at the first other byte or at the end.
void SkipZeroBytes(GStream& stream);

// A time value as whole milliseconds, rounded up, 0 for a negative value and capped at INT32_MAX.
int TimeValueToMs(const timeval& value);
timeval MsToTimeValue(unsigned ms);

// Big-endian 16-bit value of two bytes.
inline uint16_t ReadBigEndian16(const unsigned char* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
