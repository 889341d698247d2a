// Request lines out of a byte stream, each at most a bounded length; a longer one is reported once and skipped to
// its end.
#pragma once

#include <cstddef>
#include <string>

namespace netadmin {

class LineReader {
public:
    enum class Result { kNone, kLine, kOverlong };

    explicit LineReader(size_t maxLength) : maxLength_(maxLength) {}

    void Feed(const char* data, size_t size) { pending_.append(data, size); }
    // The next complete line (without its line end), kOverlong once for a line past the bound, kNone when the bytes
    // fed so far hold no more.
    Result Next(std::string& line);

private:
    const size_t maxLength_;  // line end included
    std::string pending_;
    bool skipping_ = false;  // inside an overlong line already reported
};

}  // namespace netadmin
