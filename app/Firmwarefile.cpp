#include "app/Firmwarefile.h"

#include <string>

#include "foundation/Exception.h"

namespace {

constexpr uint32_t kLargestWord = 65535;  // one 16-bit register value

}  // namespace

std::vector<uint32_t> ReadFirmwareWords(std::istream& in) {
    std::vector<uint32_t> words;
    in >> std::hex;
    for (size_t n = 1;; ++n) {
        // Only white space may end the file: a token cut off by its end (an overflow, a lone sign) is no end.
        if ((in >> std::ws).eof()) return words;
        uint32_t word = 0;
        if (!(in >> word)) throw Exception("Error reading file at line: " + std::to_string(n));
        // A word is refused before any camera is touched, so that no camera gets half a firmware.
        if (word > kLargestWord)
            throw Exception("register value must be less then 65536 (word " + std::to_string(n) + ")");
        words.push_back(word);
    }
}
