// Reads a text front to back as the standard formatted extraction sees it in the classic locale: its white space,
// its signs and its digits. The fuzz targets' own readings of the file formats are built from it, apart from the
// readers they check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzz {

class TextScanner {
public:
    // A digit run's value is held up to this mark: anything beyond 32 bits reads as it.
    static constexpr uint64_t kBeyond32Bits = uint64_t{1} << 32;
    // The signs the extraction takes in front of a number.
    static constexpr char kPlus = '+';
    static constexpr char kMinus = '-';

    explicit TextScanner(const std::string& text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    // The character count places ahead, or none past the end.
    std::optional<char> Peek(size_t count = 0) const;
    bool AtBlankOrEnd() const;
    // Takes c when it is next.
    bool Take(char c);
    // Takes the two characters when they are next, in this order.
    bool Take(char first, char second);
    void SkipBlanks();
    // The longest run of digits of the base (10 or 16, either letter case) from here, its value capped at
    // kBeyond32Bits; none when no digit is next.
    std::optional<uint64_t> Digits(unsigned base);

    static bool IsBlank(char c);

private:
    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace fuzz
