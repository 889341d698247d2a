// CompareInvert: orders version-like keys from large to small, so a lower bound finds the greatest key not above.
#pragma once

#include <cstdint>
#include <type_traits>

// Keys are unsigned: a firmware version or capability code of 0x80000000 or more must still sort above 0.
template <class T = uint32_t>
struct CompareInvert {
    static_assert(std::is_unsigned_v<T>, "version keys compare as unsigned numbers");
    bool operator()(const T& a, const T& b) const { return a > b; }
};
