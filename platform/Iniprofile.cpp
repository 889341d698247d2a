/*
 * Reads the whole file once at construction and parses it into sections kept in file order, each
 * with its entries in file order; later look-ups use only that parsed list. Look-ups scan linearly
 * and take the first case-insensitive match, so a repeated section or key is shadowed by the
 * earlier one.
 */
#include "platform/Iniprofile.h"

#include <strings.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr char kComment = ';';

// The six whitespace characters of the C locale, tested directly so no locale setting changes
// them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string TrimBlanks(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool SameName(const std::string& a, const std::string& b) {
    // Lengths are checked first so strncasecmp covers every byte; otherwise "Net" would match
    // "Network".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

IniProfile::IniProfile(std::string path) : path_(std::move(path)) {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return;
    Parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

void IniProfile::Parse(const std::string& text) {
    std::istringstream lines(text);
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = TrimBlanks(raw);  // also drops the CR of a CRLF line end
        if (line.empty() || line[0] == kComment) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header lacking ']' is skipped, and the keys after it then join the previous
            // section; "[]" opens a section with an empty name.
            if (close != std::string::npos) sections_.push_back(Section{TrimBlanks(line.substr(1, close - 1)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        // Only the first '=' splits, so a value may contain '='; key lines before any header have
        // no section and are dropped.
        if (equals == std::string::npos || sections_.empty()) continue;
        std::string key = TrimBlanks(line.substr(0, equals));
        // A line such as "=value" trims to an empty key and is dropped.
        if (!key.empty())
            sections_.back().entries.push_back(Entry{std::move(key), TrimBlanks(line.substr(equals + 1))});
    }
}

const IniProfile::Section* IniProfile::FindSection(const std::string& name) const {
    for (const Section& section : sections_) {
        if (SameName(section.name, name)) return &section;
    }
    return nullptr;
}

std::vector<std::string> IniProfile::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) names.push_back(section.name);
    return names;
}

std::vector<std::string> IniProfile::KeyNames(const std::string& section) const {
    std::vector<std::string> names;
    if (const Section* found = FindSection(section)) {
        for (const Entry& entry : found->entries) names.push_back(entry.key);
    }
    return names;
}

std::string IniProfile::Value(const std::string& section, const std::string& key) const {
    if (const Section* found = FindSection(section)) {
        for (const Entry& entry : found->entries) {
            if (SameName(entry.key, key)) return entry.value;
        }
    }
    return {};
}
