// JPEG quality state of one camera client: levels per resolution, the firmware's scale per level, the header cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "camera/Tolvikcamera.h"
#include "camera/Tolvikcompare.h"
#include "camera/Tolvikparameters.h"
#include "foundation/Gmemorystream.h"

// The camera client's picture layer owns one of these (as its Quality) and re-keys it on every camera change.
class TolvikQuality {
public:
    using ScaleMap = std::map<std::int32_t, float>;

    // Key of the header cache: width, then height, then level.
    struct HeaderInfo {
        HeaderInfo(std::int32_t width, std::int32_t height, std::int32_t level);
        bool operator<(const HeaderInfo& other) const;

        std::int32_t width;
        std::int32_t height;
        std::int32_t level;
    };

    // Scale maps by firmware version, greatest version first.
    class Conformity : public std::map<std::uint32_t, ScaleMap, CompareInvert<std::uint32_t>> {
    public:
        Conformity();
        static const Conformity& Table();
    };

    static constexpr std::int32_t kRestartInterval = 16;

    TolvikQuality();
    TolvikQuality(const TolvikQuality&) = delete;
    TolvikQuality& operator=(const TolvikQuality&) = delete;

    // Empties the header cache and takes the scale map of the greatest version key not above the camera's firmware.
    void SetVersion(const TolvikCamera& camera);
    // Stores a level from 1 to the number of levels of the firmware; others raise ETLParameterOutOfRange.
    void SetQuality(IMAGE_RESOLUTION code, std::int32_t level);
    // The level stored for the code, 0 when none is.
    std::int32_t GetQuality(IMAGE_RESOLUTION code) const;

    void HeaderForResolution(std::int32_t width, std::int32_t height, IMAGE_RESOLUTION code);
    // Makes the header of this key current (built once per key) and stamps the clock's local date and time into it.
    // A level the scale map lacks raises ETLParameterOutOfRange and leaves the current header as it was.
    void Header(std::int32_t width, std::int32_t height, std::int32_t level);
    // The current header's bytes; rebuilt when a version change emptied the cache since it was requested.
    // Raises ETLException when no header was ever requested.
    const std::vector<std::uint8_t>& CurrentHeader();

    // Writes the current header (1105 bytes) at the stream's position.
    void WriteHeader(GStream& stream);

    std::size_t CachedHeaderCount() const { return cache.size(); }
    std::size_t LevelCount() const { return scales.size(); }
    bool HasLevel(std::int32_t level) const { return scales.contains(level); }

    static void BuildHeader(std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height,
                            std::int32_t restartInterval, float lumaScale, float chromaScale);

private:
    static void Stamp(std::vector<std::uint8_t>& header);

    std::map<IMAGE_RESOLUTION, std::int32_t> levels;
    std::map<HeaderInfo, std::vector<std::uint8_t>> cache;
    // The key, not the cache entry: a version change empties the cache and the key lets the header be rebuilt.
    std::optional<HeaderInfo> current;
    ScaleMap scales;
};
