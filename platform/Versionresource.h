// The version block the build embeds in an executable, and reading it back from the executable's file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The ELF section that holds the block (a literal: the section attribute of the generated source needs one).
#define TESSARU_VERSION_SECTION "tessaru_version"

namespace version_block {

inline constexpr char kSectionName[] = TESSARU_VERSION_SECTION;

// Layout, little-endian: magic, the four 16-bit parts of the file version (most significant first),
// a 16-bit length and that many bytes of company name. A length of 0 means the block names no company.
inline constexpr std::array<unsigned char, 4> kMagic = {'T', 'V', 'B', '1'};
inline constexpr size_t kVersionOffset = 4;
inline constexpr size_t kVersionParts = 4;
inline constexpr size_t kCompanyLengthOffset = kVersionOffset + 2 * kVersionParts;
inline constexpr size_t kCompanyOffset = kCompanyLengthOffset + 2;

// Builds the block at compile time; companyWithTerminator is a string literal.
template <size_t N>
constexpr std::array<unsigned char, kCompanyOffset + N - 1> Make(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                                                 const char (&companyWithTerminator)[N]) {
    static_assert(N - 1 <= 0xFFFF, "company name too long for its length field");
    std::array<unsigned char, kCompanyOffset + N - 1> block{};
    for (size_t i = 0; i < kMagic.size(); ++i) block[i] = kMagic[i];
    const uint16_t parts[kVersionParts] = {a, b, c, d};
    for (size_t i = 0; i < kVersionParts; ++i) {
        block[kVersionOffset + 2 * i] = static_cast<unsigned char>(parts[i] & 0xFF);
        block[kVersionOffset + 2 * i + 1] = static_cast<unsigned char>(parts[i] >> 8);
    }
    block[kCompanyLengthOffset] = static_cast<unsigned char>((N - 1) & 0xFF);
    block[kCompanyLengthOffset + 1] = static_cast<unsigned char>((N - 1) >> 8);
    for (size_t i = 0; i + 1 < N; ++i) block[kCompanyOffset + i] = static_cast<unsigned char>(companyWithTerminator[i]);
    return block;
}

}  // namespace version_block

// What a version block says. version is empty when the block holds none; company is empty when it names none.
struct VersionResource {
    std::vector<uint16_t> version;
    std::string company;
};

// The version block in the executable file at path; nothing when the file has none or cannot be read.
std::optional<VersionResource> ReadVersionResource(const std::string& path);

// The path of the running executable; empty when the system does not tell it.
std::string ExecutablePath();
// The file to read the running executable's own version block from.
inline constexpr char kOwnExecutable[] = "/proc/self/exe";
