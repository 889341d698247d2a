/*
 * Builds the Producer from the running executable's version resource, keeping each version part's
 * low byte and the company trimmed of blanks. The maker's own company is then reported under its
 * short name.
 */
#include "foundation/Producer.h"

#include "foundation/Exception.h"
#include "platform/Versionresource.h"

namespace {

constexpr char kMakerName[] = "Korvent";
constexpr char kMakerShortName[] = "TL";

}  // namespace

Producer::Producer() : makerName_(kMakerName) {
    if (ExecutablePath().empty()) throw Exception("GetModuleFileName");
    // The running image itself, even when its file has been replaced on disk since it started.
    ReadVersionInfo(kOwnExecutable);
}

void Producer::ReadVersionInfo(const AnsiString& path) {
    const std::optional<VersionResource> resource = ReadVersionResource(path);
    if (!resource) return;
    if (!resource->version.empty()) {
        // A resource with version parts replaces any earlier version; an empty one leaves it as it
        // was.
        version_.clear();
        for (uint16_t part : resource->version) version_.push_back(static_cast<unsigned char>(part & 0xFF));
    }
    if (!resource->company.empty()) company_ = Trim(resource->company);
}

// Case is ignored, so "KORVENT" also counts as the maker.
bool Producer::IsMaker() const { return AnsiCompareText(makerName_, company_) == 0; }

AnsiString Producer::Name() const { return IsMaker() ? AnsiString(kMakerShortName) : company_; }
