// The firmware word file reader on an arbitrary file: a file it reads gives one word per white-space-separated token,
// the hexadecimal number the token writes (a plus sign and a 0x in front allowed, as the extraction takes them), each
// one a register can hold; any other file raises the class library's Exception, and nothing else.
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Firmwarefile.h"
#include "foundation/Exception.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kLargestWord = 65535;

// White space as the stream's classic locale sees it: blank, tab, line feed, vertical tab, form feed, carriage return.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    bool inToken = false;
    for (const char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank && !inToken) tokens.emplace_back();
        if (!blank) tokens.back() += c;
        inToken = !blank;
    }
    return tokens;
}

// The value of "[+][0x]digits", none for any other token or a value beyond a register.
std::optional<uint32_t> WordOf(const std::string& token) {
    size_t at = token.rfind('+', 0) == 0 ? 1 : 0;
    if (token.size() > at + 2 && token[at] == '0' && (token[at + 1] == 'x' || token[at + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(token[at + 2])))
        at += 2;
    if (at == token.size()) return std::nullopt;
    uint32_t value = 0;
    for (; at < token.size(); ++at) {
        const auto c = static_cast<unsigned char>(token[at]);
        if (!std::isxdigit(c)) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        if (value > kLargestWord) return std::nullopt;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::vector<uint32_t> words;
    try {
        words = ReadFirmwareWords(in);
    } catch (const Exception&) {
        return 0;
    }
    const std::vector<std::string> tokens = Tokens(text);
    if (words.size() != tokens.size()) fuzz::Broken("the words are not the file's tokens", text);
    for (size_t i = 0; i < words.size(); ++i) {
        fuzz::Check(words[i] <= kLargestWord, "a word no register can hold");
        if (WordOf(tokens[i]) != words[i]) fuzz::Broken("a word is not the number its token writes", tokens[i]);
    }
    return 0;
}
