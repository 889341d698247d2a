// Setup2: the settings store, an in-memory copy of one INI file written back whole.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "foundation/Gallocator.h"
#include "foundation/Gwcriticalsection.h"
#include "foundation/Lmexception.h"
#include "foundation/Sysutils.h"

class IniProfile;

// The store's own error: a settings file that LoadExisting did not find.
class ESETException : public ELMException {
public:
    using ELMException::ELMException;
};

class Setup2 {
public:
    struct Value {
        AnsiString text;
        bool requested = false;
    };
    using Keys =
        std::map<AnsiString, Value, std::less<AnsiString>, gallocator_static<std::pair<const AnsiString, Value>>>;
    using Sections =
        std::map<AnsiString, Keys, std::less<AnsiString>, gallocator_static<std::pair<const AnsiString, Keys>>>;

    Setup2();
    ~Setup2();
    Setup2(const Setup2&) = delete;
    Setup2& operator=(const Setup2&) = delete;

    // Load when the file exists; otherwise ESETException "<path> - not found" and nothing changes.
    void LoadExisting(const AnsiString& path);
    // Reads the file's sections into the store and binds the store to path, also where no file exists.
    void Load(const AnsiString& path);
    Value* Find(const AnsiString& section, const AnsiString& key);
    // The stored text; value is stored first when the key is missing or overwrite is set.
    const AnsiString& Get(const AnsiString& section, const AnsiString& key, const AnsiString& value, bool overwrite);
    // Writes the whole store to the bound file with CRLF line ends; the old file stays whole when this fails.
    void Save();

    const Sections& AllSections() const { return sections_; }

private:
    GSysCriticalSection lock_;
    Sections sections_;
    std::unique_ptr<IniProfile> reader_;
};
