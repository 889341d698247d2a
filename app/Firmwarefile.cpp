#include "app/Firmwarefile.h"

#include <locale>
#include <string>

#include "foundation/Exception.h"

namespace {

constexpr uint32_t kLargestWord = 65535;  // one 16-bit register value
constexpr char kMinus = '-';

// True at white space or the end of the input.
bool EndsWord(std::istream& in) {
    const std::istream::int_type next = in.peek();
    return next == std::istream::traits_type::eof() ||
           std::isspace(std::istream::traits_type::to_char_type(next), in.getloc());
}

}  // namespace

std::vector<uint32_t> ReadFirmwareWords(std::istream& in) {
    std::vector<uint32_t> words;
    in >> std::hex;
    for (size_t n = 1;; ++n) {
        // Only white space may end the file: a token cut off by its end (an overflow, a lone sign) is no end.
        if ((in >> std::ws).eof()) return words;
        // The extraction would wrap a negative number into a word the file never held ("-FFFFFFFF" into 1).
        uint32_t word = 0;
        if (in.peek() == kMinus || !(in >> word)) throw Exception("Error reading file at line: " + std::to_string(n));
        // Whatever clings to a word is the next token, and no word: "12+34" holds no 34.
        if (!EndsWord(in)) throw Exception("Error reading file at line: " + std::to_string(n + 1));
        // A word is refused before any camera is touched, so that no camera gets half a firmware.
        if (word > kLargestWord)
            throw Exception("register value must be less then 65536 (word " + std::to_string(n) + ")");
        words.push_back(word);
    }
}
