/*
 * Parses dotted text into kParts integers and gives one-based access to them. Parse takes a number
 * before each of the first three dots and the whole rest as the last. The constructor zeroes every
 * number when parsing fails.
 */
#include "foundation/Gipaddress.h"

#include "foundation/Exception.h"

IpAddress::IpAddress(const AnsiString& text) {
    if (!Parse(text)) {
        for (int32_t& number : numbers_) number = 0;
    }
}

bool IpAddress::Parse(const AnsiString& text) {
    AnsiString rest = text;
    unsigned count = 0;
    size_t dot = rest.find('.');
    while (dot != AnsiString::npos && count < kParts) {
        if (rest.empty()) break;
        try {
            numbers_[count] = StrToInt(rest.substr(0, dot));
        } catch (const EConvertError&) {
            break;
        }
        ++count;
        rest = dot < rest.size() ? rest.substr(dot + 1) : AnsiString();
        // After the third number the whole rest is the fourth.
        dot = count >= kParts - 1 ? rest.size() : rest.find('.');
    }
    return count == kParts;
}

int& IpAddress::operator[](unsigned i) {
    // Indices run from 1, so 0 throws just as kParts + 1 does.
    if (i < 1 || i > kParts) throw EAccessViolation("IP");
    return numbers_[i - 1];
}
