// The register state file reader against this target's own reading of the file format, on arbitrary files: both
// accept the same files with the same table, and refuse the same files with the same message and the same table of
// the lines before the bad one; the reader raises nothing but the class library's Exception. A table read is written
// back line by line, and that text reads again to the same table.
//
// The reading. Line feeds end the lines; the text after the last one is a line when it is not empty; one carriage
// return before a line's end belongs to the line end (CR LF, as Windows writes it). A line is white space (the
// classic locale's six characters), a number, a comma, a number, a comma, a number, with white space anywhere between
// the parts and after the last; a number is an optional '+' and decimal digits, as the standard extraction of an
// unsigned number takes it. The table maps page and register to value, a later line replacing an earlier one. A file
// is refused at its first bad line, n from 1:
// - "line too big: " n for a line of more than 254 characters, its line end not counted;
// - "line corrupted: " n for any other line that is not one as above: an empty line, a missing part, another
//   character where a comma belongs, text after the third number, a '-' anywhere (the extraction would wrap a
//   negative number into another one), a page above 65535, a register above 255 or a value above 65535 (a number
//   beyond 32 bits among them).
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "app/Statefile.h"
#include "foundation/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/TextScanner.h"

namespace {

using fuzz::TextScanner;
using Table = std::map<uint32_t, std::map<uint32_t, uint32_t>>;

constexpr size_t kLongestLine = 254;
constexpr uint64_t kMaxPage = 65535;
constexpr uint64_t kMaxRegister = 255;
constexpr uint64_t kMaxValue = 65535;
constexpr unsigned kDecimal = 10;
constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kComma = ',';

using Outcome = fuzz::Outcome<Table>;

// A number after white space, or none.
std::optional<uint64_t> Number(TextScanner& scan) {
    scan.SkipBlanks();
    scan.Take(TextScanner::kPlus);
    return scan.Digits(kDecimal);
}

// White space, then the comma.
bool Comma(TextScanner& scan) {
    scan.SkipBlanks();
    return scan.Take(kComma);
}

// Whether the line is "page, register, value" within their limits; enters it into the table when it is.
bool EnterLine(const std::string& line, Table& table) {
    if (line.find(TextScanner::kMinus) != std::string::npos) return false;
    TextScanner scan(line);
    const std::optional<uint64_t> page = Number(scan);
    if (!page || !Comma(scan)) return false;
    const std::optional<uint64_t> reg = Number(scan);
    if (!reg || !Comma(scan)) return false;
    const std::optional<uint64_t> value = Number(scan);
    scan.SkipBlanks();
    if (!value || !scan.AtEnd()) return false;
    if (*page > kMaxPage || *reg > kMaxRegister || *value > kMaxValue) return false;
    table[static_cast<uint32_t>(*page)][static_cast<uint32_t>(*reg)] = static_cast<uint32_t>(*value);
    return true;
}

Outcome Reading(const std::string& text) {
    Outcome outcome;
    for (size_t start = 0, n = 1; start < text.size(); ++n) {
        const size_t end = std::min(text.find(kLineEnd, start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
        if (line.size() > kLongestLine) return {outcome.result, "line too big: " + std::to_string(n)};
        if (!EnterLine(line, outcome.result)) return {outcome.result, "line corrupted: " + std::to_string(n)};
    }
    return outcome;
}

Outcome Reader(const std::string& text) {
    std::istringstream in(text);
    Outcome outcome;
    try {
        ReadStateLines(in, outcome.result);
    } catch (const Exception& e) {
        outcome.error = e.Message();
    }
    return outcome;
}

std::string Written(const Table& table) {
    std::ostringstream out;
    for (const auto& [page, registers] : table)
        for (const auto& [reg, value] : registers) WriteStateLine(out, page, reg, value);
    return out.str();
}

std::string Described(const Table& table) {
    size_t entries = 0;
    for (const auto& [page, registers] : table) entries += registers.size();
    return std::to_string(entries) + " entries";
}

// The format's outcome, once the reader's agrees with it.
Outcome Agreed(const std::string& text) {
    Outcome format = Reading(text);
    fuzz::CheckAgree(Reader(text), format, Described);
    return format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome read = Agreed(std::string(reinterpret_cast<const char*>(data), size));
    if (read.error.empty())
        fuzz::Check(Agreed(Written(read.result)) == read, "the table written back reads as another");
    return 0;
}
