// IpAddress: a dotted IPv4 text as four numbers in text order, not range-checked.
#pragma once

#include <cstdint>

#include "foundation/Sysutils.h"

class IpAddress {
public:
    IpAddress() = default;
    // Four zeros when the text is not four dot-separated integers; raises nothing.
    explicit IpAddress(const AnsiString& text);

    // True when four numbers were read; the numbers read before a failure stay stored.
    bool Parse(const AnsiString& text);
    // The i-th number, i from 1 to 4; any other i raises EAccessViolation "IP".
    int& operator[](unsigned i);

private:
    static constexpr unsigned kParts = 4;
    int32_t numbers_[kParts] = {0, 0, 0, 0};
};
