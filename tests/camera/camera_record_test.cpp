// The camera record: its word layout, ForModel, and the change test.
#include <gtest/gtest.h>

#include <cstddef>

#include "camera/Tolvikcamera.h"

namespace {

// One row per 32-bit word of the record: the member pointer, its name for traces, its expected
// position counted in words, and whether Differs must report a change in that word alone.
struct Word {
    uint32_t TolvikCamera::*field;
    const char* name;
    size_t index;
    bool countsAsChange;
};

// Rows run in word order 0 to 13, and only model, version, procVersion and netVersion are marked
// as counting as a change.
const Word kWords[] = {
    {&TolvikCamera::model, "model", 0, true},
    {&TolvikCamera::version, "version", 1, true},
    {&TolvikCamera::capabilityCode, "capabilityCode", 2, false},
    {&TolvikCamera::procVersion, "procVersion", 3, true},
    {&TolvikCamera::netVersion, "netVersion", 4, true},
    {&TolvikCamera::miniCamera, "miniCamera", 5, false},
    {&TolvikCamera::autoIris, "autoIris", 6, false},
    {&TolvikCamera::dayNight, "dayNight", 7, false},
    {&TolvikCamera::baseModel, "baseModel", 8, false},
    {&TolvikCamera::modelEndsIn5, "modelEndsIn5", 9, false},
    {&TolvikCamera::modelEndsIn55, "modelEndsIn55", 10, false},
    {&TolvikCamera::multisensor, "multisensor", 11, false},
    {&TolvikCamera::model9680, "model9680", 12, false},
    {&TolvikCamera::model5830, "model5830", 13, false},
};

TEST(CameraRecord, WordsInOrderAndOnlyFourCountAsAChange) {
    const TolvikCamera base = TolvikCamera::ForModel(5805, 61705);
    for (const Word& w : kWords) {
        SCOPED_TRACE(w.name);
        TolvikCamera changed = base;
        // Adding 1 alters only this word, so the Differs result below depends on this field alone.
        // Changing capabilityCode, for example, must leave Differs false.
        changed.*w.field += 1;
        // The member's byte offset must equal index times four; procVersion at index 3 sits 12
        // bytes in. This pins the layout to fourteen packed words in this order.
        EXPECT_EQ(reinterpret_cast<const char*>(&(changed.*w.field)) - reinterpret_cast<const char*>(&changed),
                  static_cast<std::ptrdiff_t>(w.index * sizeof(uint32_t)));
        EXPECT_EQ(TolvikCamera::Differs(base, changed), w.countsAsChange);
        // Checked in both argument orders, so Differs must give the same answer either way.
        EXPECT_EQ(TolvikCamera::Differs(changed, base), w.countsAsChange);
    }
    EXPECT_FALSE(TolvikCamera::Differs(base, base));
}

TEST(CameraRecord, ForModelFillsOnlyModelAndVersion) {
    const TolvikCamera record = TolvikCamera::ForModel(4700, 0);
    // ForModel(4700, 0) leaves every word but model at zero, version included, because 0 was
    // passed for it.
    for (const Word& w : kWords) EXPECT_EQ(record.*w.field, w.index == 0 ? 4700u : 0u) << w.name;
    const TolvikCamera empty;
    for (const Word& w : kWords) EXPECT_EQ(empty.*w.field, 0u) << w.name;
}

}  // namespace
