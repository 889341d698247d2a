// Register state files and the register dump: their line formats.
#include "app/Statefile.h"

#include <optional>
#include <sstream>
#include <string>

#include "foundation/Exception.h"

namespace {

constexpr uint32_t kMaxPage = 0xFFFF;    // a page is selected through a register, so it is a register value too
constexpr uint32_t kMaxRegister = 0xFF;  // the protocol's register address is one byte
constexpr uint32_t kMaxValue = 0xFFFF;   // registers hold 16 bits
constexpr char kFieldSeparator = ',';
constexpr char kMinus = '-';
constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';  // files saved on Windows end their lines with CR LF
constexpr char kStateSeparator[] = ", ";
constexpr char kDumpPage[] = "PAGE: ";
constexpr char kDumpSeparator[] = ": ";
constexpr char kDumpEnd[] = "end of file";
constexpr char kReadError[] = "bad file";  // as for a file that cannot be opened: either way it cannot be read

// The next line without its line end; none at the end of the input. A line too long for a state file is cut after
// two characters more than the limit, which is enough to tell it.
std::optional<std::string> NextLine(std::istream& in) {
    std::string line;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == kLineEnd) return line;
        line.push_back(static_cast<char>(c));
        if (line.size() > kMaxStateLineLength + 1) return line;
    }
    // A read error is no end of the file: the lines after it would be missing from the table, unnoticed.
    if (in.bad()) throw Exception(kReadError);
    if (line.empty()) return std::nullopt;
    return line;
}

struct StateLine {
    uint32_t page = 0;
    uint32_t reg = 0;
    uint32_t value = 0;
};

// "page, register, value" with blanks anywhere between the parts and after the value; none for anything else.
std::optional<StateLine> ParseStateLine(const std::string& text) {
    // The extraction would wrap a negative number into another one ("-4294967295" into 1).
    if (text.find(kMinus) != std::string::npos) return std::nullopt;
    std::istringstream fields(text);
    StateLine line;
    char first = 0;
    char second = 0;
    fields >> line.page >> first >> line.reg >> second >> line.value;
    if (fields.fail() || first != kFieldSeparator || second != kFieldSeparator) return std::nullopt;
    fields >> std::ws;
    if (!fields.eof()) return std::nullopt;
    if (line.page > kMaxPage || line.reg > kMaxRegister || line.value > kMaxValue) return std::nullopt;
    return line;
}

}  // namespace

void ReadStateLines(std::istream& in, RegisterTable& table) {
    unsigned number = 0;
    for (std::optional<std::string> text = NextLine(in); text; text = NextLine(in)) {
        ++number;
        if (!text->empty() && text->back() == kCarriageReturn) text->pop_back();
        if (text->size() > kMaxStateLineLength) throw Exception("line too big: " + std::to_string(number));
        const std::optional<StateLine> line = ParseStateLine(*text);
        if (!line) throw Exception("line corrupted: " + std::to_string(number));
        table[line->page][line->reg] = line->value;
    }
}

void WriteStateLine(std::ostream& out, uint32_t page, uint32_t reg, uint32_t value) {
    out << page << kStateSeparator << reg << kStateSeparator << value << kLineEnd;
}

void WriteRegisterDump(std::ostream& out, const RegisterTable& table) {
    for (const auto& [page, registers] : table) {
        out << kDumpPage << page << kLineEnd << kLineEnd;
        for (const auto& [reg, value] : registers) out << reg << kDumpSeparator << value << kLineEnd;
    }
    out << kDumpEnd << kLineEnd << kLineEnd;
}
