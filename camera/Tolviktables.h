// The camera client's static per-model tables: their types and the queries that read them.
// The contents live in tables/; the module start-up builds each table once (Tolvikstatics.h).
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "camera/Tolvikcamera.h"
#include "camera/Tolvikcompare.h"
#include "camera/Tolvikparameters.h"

// The page 3 register that the lighting tables and the lighting setter single out for the black-white window.
inline constexpr uint32_t kLightingRegisterBw = 88;

// Mains-frequency index, the first key of both lighting tables.
inline constexpr int32_t kHzIndex50 = 0;
inline constexpr int32_t kHzIndex60 = 1;

// Which parameters a camera supports, by model, by firmware version and by capability code.
class TolvikAvailable {
public:
    using Row = std::map<CAMERA_PARAMETER, bool>;
    using ByModel = std::map<uint32_t, Row>;
    using ByKeyDescending = std::map<uint32_t, Row, CompareInvert<uint32_t>>;

    TolvikAvailable();  // fills the contents
    TolvikAvailable(const TolvikAvailable&) = delete;
    TolvikAvailable& operator=(const TolvikAvailable&) = delete;

    ByModel byModel;
    ByKeyDescending byVersion;
    ByKeyDescending byCapability;

    // True only when the model row, the version row and the capability row all hold p; reads never insert.
    bool Supports(CAMERA_PARAMETER p, const TolvikCamera& c) const;

    // The one static table.
    static const TolvikAvailable& Table();
    static bool IsSupported(CAMERA_PARAMETER p, const TolvikCamera& c) { return Table().Supports(p, c); }
};

// (numerator, overhead) of one lighting register.
using LightingPair = std::pair<int32_t, int32_t>;
using LightingRow = std::map<uint8_t, LightingPair>;

// Lighting coefficients: frequency index -> model -> page 3 register -> (numerator, overhead).
class TolvikLightingCoefs : public std::map<int32_t, std::map<uint32_t, LightingRow>> {
public:
    TolvikLightingCoefs();  // fills the contents
    TolvikLightingCoefs(const TolvikLightingCoefs&) = delete;
    TolvikLightingCoefs& operator=(const TolvikLightingCoefs&) = delete;

    // The row of (hzIndex, model), or null; never inserts.
    const LightingRow* FindRow(int32_t hzIndex, uint32_t model) const;

    static const TolvikLightingCoefs& Table();
    static bool HasRow(int32_t hzIndex, uint32_t model) { return Table().FindRow(hzIndex, model) != nullptr; }
    static const LightingRow* Row(int32_t hzIndex, uint32_t model) { return Table().FindRow(hzIndex, model); }
    // numerator / (overhead + x), rounded half up.
    static int32_t Compute(const LightingPair& coefs, int32_t x);
};

// Largest sensor window (width, height) of each model.
class TolvikSensorSizeMax {
public:
    using Sizes = std::map<uint32_t, std::pair<uint32_t, uint32_t>>;

    TolvikSensorSizeMax();  // fills the contents
    TolvikSensorSizeMax(const TolvikSensorSizeMax&) = delete;
    TolvikSensorSizeMax& operator=(const TolvikSensorSizeMax&) = delete;

    Sizes sizes;

    // ETLCameraUnknown with an empty text for a model without an entry; never inserts.
    const std::pair<uint32_t, uint32_t>& SizeOf(const TolvikCamera& c) const;

    static const TolvikSensorSizeMax& Table();
    static uint32_t MaxWidth(const TolvikCamera& c) { return Table().SizeOf(c).first; }
    static uint32_t MaxHeight(const TolvikCamera& c) { return Table().SizeOf(c).second; }
};

// Lighting register values: frequency index -> model -> page 3 register -> value. Held as data only.
class TolvikLightingConformity : public std::map<int32_t, std::map<uint32_t, std::map<uint8_t, uint32_t>>> {
public:
    TolvikLightingConformity();  // fills the contents
    TolvikLightingConformity(const TolvikLightingConformity&) = delete;
    TolvikLightingConformity& operator=(const TolvikLightingConformity&) = delete;

    static const TolvikLightingConformity& Table();
};

// Default values of 25 parameters. Held as data only.
class TolvikDefault : public std::map<CAMERA_PARAMETER, int32_t> {
public:
    TolvikDefault();  // fills the contents
    TolvikDefault(const TolvikDefault&) = delete;
    TolvikDefault& operator=(const TolvikDefault&) = delete;

    static const TolvikDefault& Table();
};
