// Bounded request lines.
#include "netadmin/Linereader.h"

#include "platform/Netadminprotocol.h"

namespace netadmin {

LineReader::Result LineReader::Next(std::string& line) {
    for (;;) {
        const size_t end = pending_.find(platform::netadmin::kEndOfLine);
        // While skipping, everything up to the next line end is dropped; with no line end yet, the
        // whole buffer goes, so an overlong line never piles up in memory.
        if (skipping_) {
            if (end == std::string::npos) {
                pending_.clear();
                return Result::kNone;
            }
            pending_.erase(0, end + 1);
            skipping_ = false;
            continue;
        }
        // maxLength_ counts the line end: with a bound of 8, a line of 7 characters plus its end
        // is returned, while one of 8 is overlong.
        if (end != std::string::npos && end < maxLength_) {
            line.assign(pending_, 0, end);
            pending_.erase(0, end + 1);
            return Result::kLine;
        }
        // With no line end and a full buffer, even a line end arriving next would be too late, so
        // the line is reported now rather than waited for.
        if (end == std::string::npos && pending_.size() < maxLength_) return Result::kNone;
        skipping_ = true;
        return Result::kOverlong;
    }
}

}  // namespace netadmin
