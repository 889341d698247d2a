// Register state files and the register dump.
#include "app/Unit1.h"

namespace {

constexpr uint32_t kLastShortPage = 2;
constexpr uint32_t kLastPage = 6;
constexpr uint32_t kShortPageLast = 31;
constexpr uint32_t kPageLast = 255;

}  // namespace

TTntForm1::Existing::Existing() {
    for (uint32_t page = 0; page <= kLastPage; ++page)
        emplace(page, std::pair{0u, page <= kLastShortPage ? kShortPageLast : kPageLast});
}

std::pair<uint32_t, uint32_t> TTntForm1::Existing::Range(uint32_t page) const {
    const auto range = find(page);
    if (range == end()) throw GException("page not found");
    return range->second;
}
