// Quality levels, firmware scale maps, the header cache and the date stamp of the rebuilt JPEG headers.
#include "camera/Tolvikquality.h"

#include <cstdio>
#include <tuple>
#include <utility>

#include "camera/Tolvikexception.h"
#include "camera/Tolvikjpegheader.h"
#include "platform/Clock.h"

namespace {

// Firmware at or above this version gets the 25-level map; older firmware gets the 5-level one.
constexpr std::uint32_t kFirstFineFirmware = 41229;
constexpr std::int32_t kDefaultLevel = 1;
constexpr const char* kBadLevel = "Value of quality is not valid";

// The time is formatted as a four-digit year followed by zero-padded month, day, hour, minute and
// second, separated by colons and one space.
void WriteTimeField(std::uint8_t* field, const LocalTime& t) {
    // snprintf never writes past the 20 bytes, whatever the clock reports.
    char text[TolvikJpegHeader::kTimeFieldSize];
    std::snprintf(text, sizeof text, "%4d:%02d:%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    for (std::size_t i = 0; i < sizeof text; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

TolvikQuality::HeaderInfo::HeaderInfo(std::int32_t w, std::int32_t h, std::int32_t l) : width(w), height(h), level(l) {}

bool TolvikQuality::HeaderInfo::operator<(const HeaderInfo& other) const {
    return std::tie(width, height, level) < std::tie(other.width, other.height, other.level);
}

// Version 0 is the floor key. With the descending order, lower_bound in SetVersion finds the
// greatest key not above the firmware. For example, 41228 gets the 5-level map, and 41229 gets the
// 25-level map.
TolvikQuality::Conformity::Conformity() {
    emplace(0u, ScaleMap{{1, 1.5f}, {2, 1.25f}, {3, 1.0f}, {4, 0.75f}, {5, 0.5f}});
    // Level 20 is 0.825, not the 0.875 the steps of 0.125 would give; the cameras quantise with 0.825.
    emplace(kFirstFineFirmware,
            ScaleMap{{1, 3.25f},   {2, 3.125f},  {3, 3.0f},    {4, 2.875f},  {5, 2.75f},   {6, 2.625f},  {7, 2.5f},
                     {8, 2.375f},  {9, 2.25f},   {10, 2.125f}, {11, 2.0f},   {12, 1.875f}, {13, 1.75f},  {14, 1.625f},
                     {15, 1.5f},   {16, 1.375f}, {17, 1.25f},  {18, 1.125f}, {19, 1.0f},   {20, 0.825f}, {21, 0.75f},
                     {22, 0.625f}, {23, 0.5f},   {24, 0.375f}, {25, 0.25f}});
}

// Every resolution starts at level 1, which both maps contain.
TolvikQuality::TolvikQuality() : levels{{imFULL, kDefaultLevel}, {imHALF, kDefaultLevel}, {imZOOM, kDefaultLevel}} {}

void TolvikQuality::SetVersion(const TolvikCamera& camera) {
    // The cache is cleared first, since headers built with the old map's scales no longer match,
    // and it stays cleared even if the version is refused.
    cache.clear();
    const Conformity& table = Conformity::Table();
    const auto entry = table.lower_bound(camera.version);
    if (entry == table.end()) throw ETLCameraUnknown("unknown version");
    scales = entry->second;
}

void TolvikQuality::SetQuality(IMAGE_RESOLUTION code, std::int32_t level) {
    // The level is checked against the current map only. A level stored earlier may be missing
    // after a version change, and Header then refuses it.
    if (!scales.contains(level)) throw ETLParameterOutOfRange(kBadLevel);
    levels[code] = level;
}

std::int32_t TolvikQuality::GetQuality(IMAGE_RESOLUTION code) const {
    const auto it = levels.find(code);
    return it == levels.end() ? 0 : it->second;
}

void TolvikQuality::HeaderForResolution(std::int32_t width, std::int32_t height, IMAGE_RESOLUTION code) {
    Header(width, height, GetQuality(code));
}

void TolvikQuality::Header(std::int32_t width, std::int32_t height, std::int32_t level) {
    // A level the firmware lacks has no scale: refuse it instead of quantising by zero.
    const auto scale = scales.find(level);
    if (scale == scales.end()) throw ETLParameterOutOfRange(kBadLevel);
    const HeaderInfo key(width, height, level);
    auto entry = cache.find(key);
    if (entry == cache.end()) {
        std::vector<std::uint8_t> built;
        // Luma and chroma receive the same scale, the level's single value.
        BuildHeader(built, width, height, kRestartInterval, scale->second, scale->second);
        entry = cache.emplace(key, std::move(built)).first;
    }
    // current changes only after the lookup and build succeeded, so a refused level keeps the
    // previous header. The stamp rewrites the cached bytes, so each cached header carries its
    // latest request's time.
    current = key;
    Stamp(entry->second);
}

const std::vector<std::uint8_t>& TolvikQuality::CurrentHeader() {
    if (!current) throw ETLException("no JPEG header has been requested");
    const auto entry = cache.find(*current);
    if (entry != cache.end()) return entry->second;
    // SetVersion emptied the cache since the request, so the header is rebuilt with the new map. A
    // level absent from that map raises ETLParameterOutOfRange.
    Header(current->width, current->height, current->level);
    return cache.find(*current)->second;
}

void TolvikQuality::WriteHeader(GStream& stream) {
    const std::vector<std::uint8_t>& header = CurrentHeader();
    stream.Write(reinterpret_cast<const char*>(header.data()), static_cast<unsigned>(header.size()));
}

void TolvikQuality::Stamp(std::vector<std::uint8_t>& header) {
    const LocalTime now = CurrentClock().Now();
    WriteTimeField(header.data() + TolvikJpegHeader::kCaptureTimeOffset, now);
    // Both fields get the same clock reading, so the capture and digitised times always agree.
    WriteTimeField(header.data() + TolvikJpegHeader::kDigitisedTimeOffset, now);
}

void TolvikQuality::BuildHeader(std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height,
                                std::int32_t restartInterval, float lumaScale, float chromaScale) {
    TolvikJpegHeader::Build(bytes, width, height, restartInterval, lumaScale, chromaScale);
}
