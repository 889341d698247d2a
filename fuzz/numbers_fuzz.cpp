// The string-to-integer conversion and the dotted address reader on arbitrary text: a number read is read again
// from its own decimal and hexadecimal spelling, and an address read is read again from its four numbers.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Gipaddress.h"
#include "foundation/Gutil.h"
#include "foundation/Sysutils.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int kHexadecimal = 16;

// A text of blanks, one sign and decimal digits alone.
bool IsPlainDecimal(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    return i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos;
}

// Its value as the C library reads it, when that fits 32 bits.
std::optional<int> DecimalValue(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

void CheckNumber(const std::string& text) {
    int value = 0;
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        if (IsPlainDecimal(text)) fuzz::Check(!DecimalValue(text), "a decimal number that fits 32 bits is read");
        return;
    }
    if (IsPlainDecimal(text)) fuzz::Check(DecimalValue(text) == value, "a decimal number reads as the C library does");
    fuzz::Check(StrToInt(std::string(IntToString(value))) == value, "a number is read again from its decimal text");
    const std::string hex = "$" + std::string(NumberToString(static_cast<unsigned>(value), kHexadecimal));
    fuzz::Check(StrToInt(hex) == value, "a number is read again from its hexadecimal text");
}

void CheckAddress(const std::string& text) {
    IpAddress parsed;
    const bool four = parsed.Parse(text);
    IpAddress built(text);
    std::string again;
    for (unsigned i = 1; i <= 4; ++i) {
        if (four) fuzz::Check(built[i] == parsed[i], "the text constructor keeps the numbers read");
        if (!four) fuzz::Check(built[i] == 0, "an address that is not four numbers is four zeros");
        again += (i == 1 ? "" : ".") + std::string(IntToString(parsed[i]));
    }
    if (!four) return;
    IpAddress reread;
    fuzz::Check(reread.Parse(again), "an address is read again from its four numbers");
    for (unsigned i = 1; i <= 4; ++i) fuzz::Check(reread[i] == parsed[i], "an address reads again the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckNumber(text);
    CheckAddress(text);
    return 0;
}
