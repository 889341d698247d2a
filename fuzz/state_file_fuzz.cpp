// The register state file reader on an arbitrary file. A file it reads gives each line's page, register and value as
// the line writes them ("page, register, value", blanks around the parts, a plus sign allowed before a number, as the
// extraction takes them), the later of two lines for one register winning; it names only pages, registers and values
// a camera has, and the table written back line by line reads again to the same table. A file it refuses raises the
// class library's Exception, and nothing else, naming the line at which it stopped; the table then holds what the
// lines before that one give.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>

#include "app/Statefile.h"
#include "foundation/Exception.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kMaxPage = 65535;
constexpr uint32_t kMaxRegister = 255;
constexpr uint32_t kMaxValue = 65535;
constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';

std::string Written(const RegisterTable& table) {
    std::ostringstream out;
    for (const auto& [page, registers] : table)
        for (const auto& [reg, value] : registers) WriteStateLine(out, page, reg, value);
    return out.str();
}

RegisterTable ReadAll(const std::string& text) {
    std::istringstream in(text);
    RegisterTable table;
    ReadStateLines(in, table);
    return table;
}

// Reads text front to back for the line oracle.
class LineScanner {
public:
    explicit LineScanner(const std::string& line) : line_(line) {}

    void SkipBlanks() {
        while (at_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[at_]))) ++at_;
    }
    bool Take(char c) {
        if (at_ >= line_.size() || line_[at_] != c) return false;
        ++at_;
        return true;
    }
    // "[+]digits" after blanks, capped above every limit; none without a digit.
    std::optional<uint32_t> Number() {
        SkipBlanks();
        Take('+');
        const size_t first = at_;
        uint32_t value = 0;
        for (; at_ < line_.size() && std::isdigit(static_cast<unsigned char>(line_[at_])); ++at_)
            value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(line_[at_] - '0'), kMaxPage + 1);
        if (at_ == first) return std::nullopt;
        return value;
    }
    bool AtEnd() const { return at_ == line_.size(); }

private:
    const std::string& line_;
    size_t at_ = 0;
};

std::optional<std::array<uint32_t, 3>> ParseLine(const std::string& line) {
    LineScanner scan(line);
    const std::optional<uint32_t> page = scan.Number();
    scan.SkipBlanks();
    if (!page || !scan.Take(',')) return std::nullopt;
    const std::optional<uint32_t> reg = scan.Number();
    scan.SkipBlanks();
    if (!reg || !scan.Take(',')) return std::nullopt;
    const std::optional<uint32_t> value = scan.Number();
    scan.SkipBlanks();
    if (!value || !scan.AtEnd() || *page > kMaxPage || *reg > kMaxRegister || *value > kMaxValue) return std::nullopt;
    return std::array<uint32_t, 3>{*page, *reg, *value};
}

// The table the lines of a file write, with a line end after the last line or without; none if a line is not one.
std::optional<RegisterTable> Expected(const std::string& text) {
    RegisterTable table;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(kLineEnd, start), text.size());
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
        const auto parsed = ParseLine(line);
        if (!parsed) return std::nullopt;
        table[(*parsed)[0]][(*parsed)[1]] = (*parsed)[2];
        start = end + 1;
    }
    return table;
}

// The line number that ends the error's text.
size_t LineOf(const std::string& message) {
    const size_t digits = message.find_last_not_of("0123456789") + 1;
    if (digits == message.size()) fuzz::Broken("an error without its line", message);
    return std::stoul(message.substr(digits));
}

// The text up to the end of its first count lines.
std::string FirstLines(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t i = 0; i < count; ++i) end = text.find(kLineEnd, end) + 1;
    return text.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    RegisterTable table;
    try {
        ReadStateLines(in, table);
    } catch (const Exception& e) {
        const size_t line = LineOf(e.Message());
        fuzz::Check(line >= 1, "an error at line 0");
        if (ReadAll(FirstLines(text, line - 1)) != table) fuzz::Broken("a refused file kept other lines", text);
        return 0;
    }
    if (Expected(text) != table) fuzz::Broken("the table is not what the lines write", text);
    for (const auto& [page, registers] : table) {
        fuzz::Check(page <= kMaxPage, "a page no camera has");
        for (const auto& [reg, value] : registers) {
            fuzz::Check(reg <= kMaxRegister, "a register no camera has");
            fuzz::Check(value <= kMaxValue, "a value no register holds");
        }
    }
    if (ReadAll(Written(table)) != table) fuzz::Broken("the table written back reads as another", text);
    return 0;
}
