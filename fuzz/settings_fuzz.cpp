// The INI reader and the settings store on an arbitrary settings file, loaded, given the program's key and saved:
// the store read back holds the values saved (the empty ones are not written) and saves the same bytes again.
// Names that differ in letter case alone are two names in the store but one for the reader, which finds the first
// of them for each spelling; a store holding such twins reaches that fixed point after one more round.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "foundation/Setup2.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Values = std::map<std::string, std::map<std::string, std::string>>;

// What a save writes: every section, and every key whose text is not empty.
Values Written(const Setup2& store) {
    Values values;
    for (const auto& [section, keys] : store.AllSections()) {
        auto& out = values[section];
        for (const auto& [key, value] : keys) {
            if (!value.text.empty()) out[key] = value.text;
        }
    }
    return values;
}

template <class Map>
bool HasCaseTwins(const Map& names) {
    std::set<std::string> folded;
    for (const auto& [name, ignored] : names) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!folded.insert(lower).second) return true;
    }
    return false;
}

bool HasCaseTwins(const Setup2& store) {
    const Setup2::Sections& sections = store.AllSections();
    return HasCaseTwins(sections) ||
           std::any_of(sections.begin(), sections.end(), [](const auto& s) { return HasCaseTwins(s.second); });
}

// Reads the file into a new store and saves it; the file then holds what that store wrote.
void Reload(const std::string& path, Setup2& store) {
    store.Load(path);
    store.Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchPath("settings.ini");
    fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

    Setup2 first;
    first.LoadExisting(path);
    // As the program does at start: a stored address wins over the default.
    const Setup2::Value* stored = first.Find("misc", "last_ip");
    const std::string expected = stored ? stored->text : "192.168.1.10";
    fuzz::Check(first.Get("misc", "last_ip", "192.168.1.10", false) == expected, "a stored value wins the default");
    first.Save();
    const std::string firstSave = fuzz::ReadFile(path);

    Setup2 second;
    Reload(path, second);
    const std::string secondSave = fuzz::ReadFile(path);
    if (!HasCaseTwins(first)) {
        if (Written(second) != Written(first))
            fuzz::Broken("the store read back differs from the one saved", firstSave);
        if (secondSave != firstSave) fuzz::Broken("the store read back saves other bytes", firstSave);
    }

    Setup2 third;
    Reload(path, third);
    if (Written(third) != Written(second)) fuzz::Broken("a store read back from its own save differs", secondSave);
    if (fuzz::ReadFile(path) != secondSave) fuzz::Broken("a store read back from its own save saves other bytes");
    return 0;
}
