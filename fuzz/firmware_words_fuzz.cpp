// The firmware word file reader against this target's own reading of the file format, on arbitrary files: both accept
// the same files with the same words and refuse the same files with the same message, and the reader raises nothing
// but the class library's Exception.
//
// The reading. White space (the classic locale's blank, tab, line feed, vertical tab, form feed and carriage return)
// separates the tokens; nothing but white space may follow the last word. A word is what the standard extraction of
// an unsigned number in hexadecimal base takes: an optional '+', an optional "0x" or "0X" prefix, then hexadecimal
// digits of either case. A file is refused at its first fault, with the token's position n (from 1):
// - "Error reading file at line: " n for a token that is no word: no digit (a lone sign, a prefix without a digit,
//   "0xg"), a leading '-' (the extraction would wrap a negative number into another word), or a number beyond 32 bits;
// - "Error reading file at line: " n + 1 for text clinging to a word ("12+34", "1a2bq", "00x5"): it is the next
//   token, and no word;
// - "register value must be less then 65536 (word " n ")" for a word no 16-bit register holds, once the two checks
//   above passed for it.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Firmwarefile.h"
#include "foundation/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/TextScanner.h"

namespace {

using fuzz::TextScanner;

constexpr uint64_t kLargestWord = 65535;
constexpr unsigned kHexadecimal = 16;
constexpr char kZero = '0';
constexpr char kPrefix = 'x';
constexpr char kPrefixUpper = 'X';

using Words = std::vector<uint32_t>;
using Outcome = fuzz::Outcome<Words>;

Outcome TokenError(size_t n) { return {{}, "Error reading file at line: " + std::to_string(n)}; }

// The word the scanner stands at, or none for a token that is no word; stops after the word's last digit.
std::optional<uint64_t> Word(TextScanner& scan) {
    if (scan.Peek() == TextScanner::kMinus) return std::nullopt;
    scan.Take(TextScanner::kPlus);
    if (!scan.Take(kZero, kPrefix)) scan.Take(kZero, kPrefixUpper);
    const std::optional<uint64_t> value = scan.Digits(kHexadecimal);
    if (!value || *value >= TextScanner::kBeyond32Bits) return std::nullopt;
    return value;
}

Outcome Reading(const std::string& text) {
    Outcome outcome;
    TextScanner scan(text);
    for (size_t n = 1;; ++n) {
        scan.SkipBlanks();
        if (scan.AtEnd()) return outcome;
        const std::optional<uint64_t> word = Word(scan);
        if (!word) return TokenError(n);
        if (!scan.AtBlankOrEnd()) return TokenError(n + 1);
        if (*word > kLargestWord)
            return {{}, "register value must be less then 65536 (word " + std::to_string(n) + ")"};
        outcome.result.push_back(static_cast<uint32_t>(*word));
    }
}

Outcome Reader(const std::string& text) {
    std::istringstream in(text);
    try {
        return {ReadFirmwareWords(in), {}};
    } catch (const Exception& e) {
        return {{}, e.Message()};
    }
}

std::string Described(const Words& words) {
    std::ostringstream text;
    text << words.size() << " words" << std::hex;
    for (const uint32_t word : words) text << ' ' << word;
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::CheckAgree(Reader(text), Reading(text), Described);
    return 0;
}
