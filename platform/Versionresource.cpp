/*
 * Reads the version block embedded in an ELF executable back out of its file. ReadVersionResource
 * checks the ELF ident and accepts only files in this machine's byte order. It then has
 * FindSection, in its 32- or 64-bit form, find the named section through the section-name string
 * table, reads that section and hands it to ParseBlock for decoding. Every file access goes
 * through FileBytes, which checks each offset and count against the size taken when the file was
 * opened, so a short or malformed file yields nothing instead of a read past its end.
 * ExecutablePath supplies the path of the running program.
 */
#include "platform/Versionresource.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// No block of ours comes near this; a larger section is not one.
constexpr uint64_t kLargestBlock = 1 << 20;
// Size of the readlink buffer in ExecutablePath; a link that fills it entirely is treated as
// possibly cut short.
constexpr size_t kPathCapacity = 8192;

// An executable file, read field by field with every offset checked against its size.
class FileBytes {
public:
    // size_ is set only for a regular file that opened and could be stat'ed. Otherwise it stays 0,
    // so Has accepts only empty reads and every Read fails.
    explicit FileBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
    }
    ~FileBytes() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Written as a subtraction so offset + count cannot overflow. With size 100, offset 90 and
    // count 10 pass, count 11 fails, and an offset above 100 fails the first test.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

    bool ReadBytes(uint64_t offset, void* out, uint64_t count) const {
        if (!Has(offset, count)) return false;
        char* into = static_cast<char*>(out);
        while (count > 0) {
            const ssize_t got = ::pread(fd_, into, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            // A zero return means the file ended before count bytes arrived, for instance because
            // it shrank after fstat. The read then fails instead of looping forever.
            if (got <= 0) return false;
            into += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<uint64_t>(got);
        }
        return true;
    }

    template <class T>
    bool Read(uint64_t offset, T& out) const {
        return ReadBytes(offset, &out, sizeof out);
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

struct Span {
    uint64_t offset;
    uint64_t size;
};

// The one ELF layout, 32- or 64-bit, in the byte order of this machine.
template <class Ehdr, class Shdr>
std::optional<Span> FindSection(const FileBytes& file, const char* wanted) {
    Ehdr header{};
    // e_shoff of 0 means the file has no section table. Requiring e_shentsize of at least
    // sizeof(Shdr) makes each sectionHeader read a whole header and keeps the division below from
    // dividing by zero.
    if (!file.Read(0, header) || header.e_shoff == 0 || header.e_shentsize < sizeof(Shdr)) return std::nullopt;
    auto sectionHeader = [&](uint64_t index, Shdr& out) {
        return file.Read(header.e_shoff + index * header.e_shentsize, out);
    };

    Shdr first{};
    if (!sectionHeader(0, first)) return std::nullopt;
    // Files with very many sections keep the real count and string-table index in section 0.
    const uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // The whole table must lie in the file, or the file is not one we read.
    if (count > (std::numeric_limits<uint64_t>::max() - header.e_shoff) / header.e_shentsize ||
        !file.Has(header.e_shoff, count * header.e_shentsize))
        return std::nullopt;
    Shdr names{};
    // The string table must lie wholly within the file before any name is read from it; otherwise
    // the whole search gives up.
    if (namesIndex >= count || !sectionHeader(namesIndex, names) || !file.Has(names.sh_offset, names.sh_size))
        return std::nullopt;

    const size_t wantedLength = std::strlen(wanted);
    // The first section whose name matches decides the result. If it has the wrong type, is too
    // large or lies outside the file, the search ends with nothing instead of trying a later
    // section with the same name.
    for (uint64_t i = 0; i < count; ++i) {
        Shdr section{};
        if (!sectionHeader(i, section)) return std::nullopt;
        const uint64_t nameAt = section.sh_name;
        // The name and its terminator must both fit in the string table: a wanted name of 4
        // characters needs 5 bytes from nameAt. Because the terminator is compared too, a longer
        // name that merely starts with the wanted one does not match.
        if (nameAt >= names.sh_size || names.sh_size - nameAt <= wantedLength) continue;
        std::vector<char> name(wantedLength + 1);
        if (!file.ReadBytes(names.sh_offset + nameAt, name.data(), name.size()) ||
            std::memcmp(name.data(), wanted, name.size()) != 0)
            continue;
        // Capping sh_size here also caps the buffer that ReadVersionResource allocates from it.
        if (section.sh_type != SHT_PROGBITS || section.sh_size > kLargestBlock ||
            !file.Has(section.sh_offset, section.sh_size))
            return std::nullopt;
        return Span{section.sh_offset, section.sh_size};
    }
    return std::nullopt;
}

// Builds the value from the low byte first, whatever this machine's byte order, as the block
// layout requires.
uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::optional<VersionResource> ParseBlock(const unsigned char* block, uint64_t size) {
    namespace vb = version_block;
    // Checking against kCompanyOffset (4 + 2·4 + 2 = 14 bytes) guarantees that the magic, all four
    // version parts and the length field lie inside the block.
    if (size < vb::kCompanyOffset || std::memcmp(block, vb::kMagic.data(), vb::kMagic.size()) != 0) return std::nullopt;
    VersionResource resource;
    for (size_t i = 0; i < vb::kVersionParts; ++i)
        resource.version.push_back(Little16(block + vb::kVersionOffset + 2 * i));
    const uint16_t companyLength = Little16(block + vb::kCompanyLengthOffset);
    // The company is taken only when its length fits in what remains. A 20-byte block leaves 6
    // bytes, so a length of 6 is read, while a length of 7 leaves the company empty; the version
    // is returned either way.
    if (companyLength <= size - vb::kCompanyOffset)
        resource.company.assign(reinterpret_cast<const char*>(block + vb::kCompanyOffset), companyLength);
    return resource;
}

}  // namespace

std::optional<VersionResource> ReadVersionResource(const std::string& path) {
    const FileBytes file(path);
    unsigned char ident[EI_NIDENT] = {};
    if (!file.Read(0, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    // FindSection reads headers as native structs, so a file in the other byte order is rejected
    // rather than byte-swapped.
    const bool nativeOrder = ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
    if (!nativeOrder) return std::nullopt;
    std::optional<Span> span;
    // A class that is neither 64- nor 32-bit leaves span empty, so the function returns nothing.
    if (ident[EI_CLASS] == ELFCLASS64)
        span = FindSection<Elf64_Ehdr, Elf64_Shdr>(file, version_block::kSectionName);
    else if (ident[EI_CLASS] == ELFCLASS32)
        span = FindSection<Elf32_Ehdr, Elf32_Shdr>(file, version_block::kSectionName);
    if (!span) return std::nullopt;
    std::vector<unsigned char> block(span->size);
    if (!file.ReadBytes(span->offset, block.data(), block.size())) return std::nullopt;
    return ParseBlock(block.data(), block.size());
}

std::string ExecutablePath() {
    std::vector<char> buffer(kPathCapacity);
    // readlink writes no terminator. A length equal to the buffer size may mean the path was cut
    // off, so that case, like a failure, gives an empty string.
    const ssize_t length = ::readlink(kOwnExecutable, buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}
