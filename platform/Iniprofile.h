// IniProfile: reads an INI file with the look-up rules of a Windows profile file.
#pragma once

#include <string>
#include <vector>

// Lines are trimmed; "[name]" opens a section; "key=value" lines belong to the section above them; lines starting
// with ';', lines without '=' and lines before the first section are ignored. Section and key look-ups ignore
// letter case and take the first match. LF and CRLF line ends are both read.
class IniProfile {
public:
    // A file that cannot be opened gives a profile without sections; a read error (a folder's first read among them)
    // raises the standard file buffer's std::ios_base::failure: a file read in part never passes for the whole.
    explicit IniProfile(std::string path);

    const std::string& FileName() const { return path_; }
    // Every section header, in file order.
    std::vector<std::string> SectionNames() const;
    // The key names of the first section matching the name, in file order.
    std::vector<std::string> KeyNames(const std::string& section) const;
    // The value of the first matching key in the first matching section; empty when there is none.
    std::string Value(const std::string& section, const std::string& key) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    void Parse(const std::string& text);
    const Section* FindSection(const std::string& name) const;

    std::string path_;
    std::vector<Section> sections_;
};
