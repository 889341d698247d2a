// The camera record that identification fills and the main window copies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

// Fourteen unsigned 32-bit words; a plain value copied whole.
struct TolvikCamera {
    uint32_t model = 0;           // model number; 2000 for a model identification does not recognise
    uint32_t version = 0;         // firmware version; 0 means not identified
    uint32_t capabilityCode = 0;  // page 3 register 118, read only on newer firmware
    uint32_t procVersion = 0;
    uint32_t netVersion = 0;
    uint32_t miniCamera = 0;
    uint32_t autoIris = 0;  // 0 or 2
    uint32_t dayNight = 0;
    uint32_t baseModel = 0;
    uint32_t modelEndsIn5 = 0;
    uint32_t modelEndsIn55 = 0;
    uint32_t multisensor = 0;  // the four-sensor models
    uint32_t model9680 = 0;
    uint32_t model5830 = 0;

    // A record that only names a model and a firmware version, to ask the tables about that model.
    static TolvikCamera ForModel(uint32_t model, uint32_t version);

    // The change test: only model, version, processor and network versions count.
    static bool Differs(const TolvikCamera& a, const TolvikCamera& b);
};

static_assert(sizeof(TolvikCamera) == 14 * sizeof(uint32_t), "the record is fourteen 32-bit words");

// Whether a model number (or any value read beside it) is one of a list.
inline bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}
