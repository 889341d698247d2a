/*
 * Implements the shared helpers: Input::Take clamps a request to the bytes left, Broken prints and
 * aborts, and ScratchPath names files in one per-process folder made on its first call. That
 * folder is removed by a function-local static's destructor when the process exits normally.
 * WriteFile truncates and reports any failure through Broken, while ReadFile returns whatever it
 * reads, empty when the file cannot be opened.
 */
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

constexpr const char* kMemoryFolder = "/dev/shm";

// Made at first use, removed with everything in it when the process exits normally.
class Scratch {
public:
    Scratch() {
        // Falls back to /tmp when /dev/shm is not a directory on this system.
        const char* parent = std::filesystem::is_directory(kMemoryFolder) ? kMemoryFolder : "/tmp";
        std::string pattern = std::string(parent) + "/tessaru-fuzz-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the made folder's name.
        if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot make a scratch folder", pattern);
        folder_ = pattern;
    }
    ~Scratch() {
        // The error-code overload keeps a failed removal from throwing out of a destructor during
        // exit.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

}  // namespace

std::string Input::Take(size_t count) {
    // Takes the smaller of count and the bytes left: with 10 bytes, offset 8 and count 5, n is 2
    // and the offset reaches the end.
    const size_t n = count < size_ - offset_ ? count : size_ - offset_;
    std::string taken(reinterpret_cast<const char*>(data_) + offset_, n);
    offset_ += n;
    return taken;
}

void Broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz: property broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

std::string ScratchPath(const char* name) {
    // Built on the first call only, so targets that never ask for a path make no folder.
    static const Scratch scratch;
    return scratch.Folder() + "/" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) Broken("cannot write the scratch file", path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
