// What every fuzz target shares: its input read field by field, a scratch folder, and the report of a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Reads an input front to back; past its end every field reads as zero and every text as empty.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint16_t Word() {  // high byte first
        const uint8_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    // The next count bytes, or what is left when fewer are.
    std::string Take(size_t count);
    // A text led by its length in one byte.
    std::string Counted() { return Take(Byte()); }
    std::string Rest() { return Take(size_ - offset_); }
    bool AtEnd() const { return offset_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// A property the target checks does not hold: prints what and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Broken(const char* what, const std::string& detail = {});
inline void Check(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// What a file reader makes of a file, or what the file's format says it must make of it.
template <class Result>
struct Outcome {
    Result result{};
    std::string error;  // empty: the file reads

    bool operator==(const Outcome&) const = default;
};

// Breaks when the reader's outcome is not the format's; describe tells a result in a few words.
template <class Result, class Describe>
void CheckAgree(const Outcome<Result>& reader, const Outcome<Result>& format, Describe describe) {
    if (reader == format) return;
    const auto shown = [&](const Outcome<Result>& o) {
        return (o.error.empty() ? "read" : "refused: " + o.error) + ", " + describe(o.result);
    };
    Broken("the reader and the file format disagree", "reader " + shown(reader) + "; format " + shown(format));
}

// A path in this process's own scratch folder, in memory where the system has /dev/shm; removed at exit.
std::string ScratchPath(const char* name);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace fuzz
