/*
 * Implements the scanner's steps over a borrowed text, which must outlive the scanner since only a
 * reference is kept. Peek yields none past the end, so both Take overloads fail there without
 * moving.
 */
#include "fuzz/TextScanner.h"

#include <algorithm>
#include <string_view>

namespace fuzz {

namespace {

// The classic locale's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr std::string_view kBlanks = " \t\n\v\f\r";
constexpr std::string_view kLowerDigits = "0123456789abcdef";
constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

// The digit's value in the base, or none.
std::optional<unsigned> DigitValue(char c, unsigned base) {
    for (const std::string_view digits : {kLowerDigits, kUpperDigits}) {
        // substr(0, base) keeps only the base's digits, so base 10 admits no letters and base 16
        // admits either case.
        const size_t at = digits.substr(0, base).find(c);
        if (at != std::string_view::npos) return static_cast<unsigned>(at);
    }
    return std::nullopt;
}

}  // namespace

std::optional<char> TextScanner::Peek(size_t count) const {
    // Peek(1) on the last character returns none.
    if (at_ + count >= text_.size()) return std::nullopt;
    return text_[at_ + count];
}

bool TextScanner::AtBlankOrEnd() const { return AtEnd() || IsBlank(text_[at_]); }

bool TextScanner::Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
}

bool TextScanner::Take(char first, char second) {
    if (Peek() != first || Peek(1) != second) return false;
    at_ += 2;
    return true;
}

void TextScanner::SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[at_])) ++at_;
}

std::optional<uint64_t> TextScanner::Digits(unsigned base) {
    std::optional<uint64_t> value;
    for (std::optional<unsigned> digit; !AtEnd() && (digit = DigitValue(text_[at_], base)); ++at_)
        value = std::min(value.value_or(0) * base + *digit, kBeyond32Bits);
    return value;
}

bool TextScanner::IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

}  // namespace fuzz
