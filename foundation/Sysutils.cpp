/*
 * Implements the class library's text conversions and file checks over POSIX calls. StrToInt and
 * Trim work byte by byte on the text; FileExists and DirectoryExists stat the path, following
 * links. OpenRegularFileHandle opens for reading only what is a regular file both before and after
 * the open, and OpenRegularFile builds its stream on that descriptor.
 */
#include "foundation/Sysutils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "foundation/Exception.h"

namespace {

// Every byte up to and including space counts, so tab, CR and LF are trimmed but bytes of 0x80 and
// up are not.
bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void NotAnInteger(const AnsiString& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace

int StrToInt(const AnsiString& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // Only spaces are skipped before the sign; a tab makes the text invalid.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    // Both "$1F" and "0x1F" select base 16, after an optional sign.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign or a bare prefix such as "0x" is rejected.
    if (i == text.size()) NotAnInteger(text);
    // A negative text may reach 2^31 so that -2147483648 is accepted; positive hexadecimal may
    // reach 0xFFFFFFFF, positive decimal only 2147483647.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (base == 16 ? UINT32_MAX : INT32_MAX);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) NotAnInteger(text);
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit, so the 64-bit value never exceeds the limit times 16 plus 15
        // and cannot overflow.
        if (value > limit) NotAnInteger(text);
    }
    // A hexadecimal text may spell all 32 bits, as the class library allows.
    const int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    // E.g. "$FFFFFFFF" gives 0xFFFFFFFF, which becomes -1 as a 32-bit int.
    return static_cast<int32_t>(static_cast<uint32_t>(signedValue));
}

AnsiString Trim(const AnsiString& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlankOrControl(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && IsBlankOrControl(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// Lower-cases each byte with std::tolower in the current locale; when one text is a prefix of the
// other, the shorter sorts first.
int AnsiCompareText(const AnsiString& a, const AnsiString& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool FileExists(const AnsiString& path) {
    struct stat info {};
    // stat follows symbolic links; anything present that is not a folder, a device included,
    // counts as a file.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const AnsiString& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle OpenRegularFileHandle(const AnsiString& path) {
    // Looked at before the open, since opening a device can act on it; checked again on what was opened, in case the
    // path changed between, and opened without waiting, so that a pipe that took its place cannot hold the caller.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileHandle(-1);
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileHandle(-1);
    return file;
}

std::ifstream OpenRegularFile(const AnsiString& path, std::ios::openmode mode) {
    std::ifstream file;
    const FileHandle handle = OpenRegularFileHandle(path);
    // Opened again through the descriptor, so that the file read is the one checked.
    if (handle.IsOpen()) file.open("/proc/self/fd/" + std::to_string(handle.Get()), mode);
    return file;
}

// Creates each prefix ending at a slash in turn, e.g. "a/b/c" tries "a", "a/b", then "a/b/c"; a
// leading slash gives an empty first prefix, which is skipped.
bool ForceDirectories(const AnsiString& path) {
    if (path.empty()) return false;
    AnsiString partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == AnsiString::npos) slash = path.size();
        partial = path.substr(0, slash);
        // An existing entry is not an error here; the final DirectoryExists tells whether the last
        // part really is a folder.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
        start = slash + 1;
    }
    return DirectoryExists(path);
}
