/*
 * Turns numbers into narrow and wide text and offers a few integer and character helpers. Narrow
 * conversions go through snprintf into a small stack buffer, wide ones through Digits, which
 * builds the digits from lowest to highest and then reverses them.
 */
#include "foundation/Gutil.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kOctal = 8;
constexpr int kHexadecimal = 16;
constexpr int kDecimal = 10;
constexpr int kHighestRadix = 36;  // digits 0-9, then a-z

// Sixteen bytes hold any 32-bit value in octal (11 digits), decimal or hexadecimal, with its
// terminator.
GString Format(const char* format, unsigned value) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, format, value);
    return GString(text, static_cast<size_t>(length));
}

std::wstring Digits(uint32_t value, int radix) {
    // A radix without digits of its own would never end the loop; such callers get decimal.
    const uint32_t base = (radix >= 2 && radix <= kHighestRadix) ? static_cast<uint32_t>(radix) : kDecimal;
    std::wstring reversed;
    do {
        const uint32_t digit = value % base;
        // Digits past 9 are lowercase letters, e.g. 35 in radix 36 is 'z'.
        reversed.push_back(static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + (digit - 10)));
        value /= base;
    } while (value != 0);
    return std::wstring(reversed.rbegin(), reversed.rend());
}

}  // namespace

// Only 8 and 16 are honoured; every other radix, 2 included, gives decimal.
GString NumberToString(unsigned value, int radix) {
    if (radix == kOctal) return Format("%o", value);
    if (radix == kHexadecimal) return Format("%x", value);
    return Format("%u", value);
}

GString NumberToString(unsigned char value, int radix) { return NumberToString(static_cast<unsigned>(value), radix); }

GString IntToString(int value) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", value);
    return GString(text, static_cast<size_t>(length));
}

// A minus sign is written only in decimal; in any other radix a negative value shows its 32-bit
// two's-complement bits, e.g. -1 in radix 16 is ffffffff.
std::wstring IntToWString(int value, int radix) {
    if (radix == kDecimal && value < 0) {
        // Negating in unsigned arithmetic keeps the smallest int representable.
        return L"-" + Digits(0u - static_cast<uint32_t>(value), radix);
    }
    return Digits(static_cast<uint32_t>(value), radix);
}

std::wstring UIntToWString(unsigned value, int radix) { return Digits(value, radix); }

GString ReplaceChar(const GString& text, char from, char to) {
    GString copy(text);
    for (char& c : copy) {
        if (c == from) c = to;
    }
    return copy;
}

// Halves round up, since t is b/2 rounded up: a = 15, b = 10 gives r = 5, t = 5, so 20; a = 14
// gives 10.
int RoundToNearestMultiple(int a, int b) {
    const int r = a % b;
    const int t = b / 2 + b % 2;
    return r < t ? a - r : a - r + b;
}

// Both ends are included.
bool InRange(int low, int high, int value) { return low <= value && value <= high; }
