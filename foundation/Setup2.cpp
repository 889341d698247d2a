/*
 * Keeps every section and key of one INI file in sorted maps, reads them once through IniProfile
 * at Load, and writes the whole map back in Save. Get and Save take the store's re-entrant lock;
 * Load and Find do not. Save writes into a sibling temporary file, syncs it and renames it over
 * the bound path, so readers see either the old file or the new one.
 */
#include "foundation/Setup2.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Iniprofile.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
// The new file is written beside the old one and replaces it only when it is complete.
constexpr char kTemporarySuffix[] = ".tmp";

// Keys with empty text are left out, so a key set to "" is gone after the next load; each section
// ends with a blank line, and the maps give alphabetical order.
AnsiString Render(const Setup2::Sections& sections) {
    AnsiString text;
    for (const auto& [section, keys] : sections) {
        text += "[" + section + "]" + kLineEnd;
        for (const auto& [key, value] : keys) {
            if (!value.text.empty()) text += key + "=" + value.text + kLineEnd;
        }
        text += kLineEnd;
    }
    return text;
}

// Loops because write may store fewer bytes than asked; a return of 0 counts as failure so the
// loop cannot spin.
bool WriteAll(int fd, const AnsiString& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Writes text to path through a temporary file beside it.
void ReplaceFile(const AnsiString& path, const AnsiString& text) {
    if (path.empty()) throw EIniFileException("init not opened");
    const AnsiString temporary = path + kTemporarySuffix;
    // O_NOFOLLOW refuses a symbolic link at the temporary name; O_TRUNC drops whatever an earlier
    // failed save left there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw EIniFileException("init not opened");
    // The sync comes before the rename, so the renamed file already has all its bytes.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw EIniFileException("init not written");
    }
}

}  // namespace

Setup2::Setup2() = default;

Setup2::~Setup2() = default;

void Setup2::LoadExisting(const AnsiString& path) {
    if (!FileExists(path)) throw ESETException(path + " - not found");
    Load(path);
}

void Setup2::Load(const AnsiString& path) {
    reader_ = std::make_unique<IniProfile>(path);
    for (const std::string& section : reader_->SectionNames()) {
        Keys keys;
        for (const std::string& key : reader_->KeyNames(section))
            keys.emplace(key, Value{reader_->Value(section, key), false});
        // A section already in the store is replaced whole; sections the file lacks stay as they
        // were.
        sections_[section] = std::move(keys);
    }
}

Setup2::Value* Setup2::Find(const AnsiString& section, const AnsiString& key) {
    const auto s = sections_.find(section);
    if (s == sections_.end()) return nullptr;
    const auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

const AnsiString& Setup2::Get(const AnsiString& section, const AnsiString& key, const AnsiString& value,
                              bool overwrite) {
    GLock hold(lock_);
    Value* stored = Find(section, key);
    if (stored == nullptr || overwrite) {
        // operator[] creates the section and the key when they are missing.
        stored = &sections_[section][key];
        stored->text = value;
    }
    // Marked even when the stored text came from the file.
    stored->requested = true;
    return stored->text;
}

void Setup2::Save() {
    GLock hold(lock_);
    // Without a Load there is no bound file, and the empty path raises EIniFileException.
    ReplaceFile(reader_ ? reader_->FileName() : AnsiString(), Render(sections_));
}
