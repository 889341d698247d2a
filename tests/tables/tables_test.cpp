// The lighting, sensor-size, conformity and default tables against their other forms and their promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "camera/Tolvikexception.h"
#include "camera/Tolvikstatics.h"
#include "camera/Tolviktables.h"

namespace {

// The fifteen models that the sensor-size and conformity tables must key exactly; the coefficient
// table holds twelve of them.
const std::set<uint32_t> kAllModels = {2000, 4700, 4705, 6200, 6205, 5800, 5805, 5830,
                                       5835, 7300, 7305, 9680, 9685, 9460, 9465};

// Keeps only a lighting row's keys, so rows can be compared by register set while their
// coefficient pairs are ignored.
std::set<uint8_t> Registers(const LightingRow& row) {
    std::set<uint8_t> regs;
    for (const auto& [reg, pair] : row) regs.insert(reg);
    return regs;
}

TEST(LightingCoefs, RowsTheLightingSetterReliesOn) {
    struct Case {
        uint32_t model;
        std::set<uint8_t> registers;  // empty: no row
    };
    // Each model in kAllModels appears once; 2000, 9680 and 9685 are expected to have no
    // coefficient row at either index.
    const Case cases[] = {
        {4700, {4}},     {4705, {4}},     {6200, {4}}, {6205, {4}}, {5800, {4}}, {5805, {4}}, {7300, {4}}, {7305, {4}},
        {5830, {4, 88}}, {5835, {4, 88}}, {9460, {5}}, {9465, {5}}, {2000, {}},  {9680, {}},  {9685, {}},
    };
    for (const Case& c : cases) {
        for (int32_t hz : {kHzIndex50, kHzIndex60}) {
            SCOPED_TRACE(testing::Message() << "hz index " << hz << " model " << c.model);
            ASSERT_EQ(TolvikLightingCoefs::HasRow(hz, c.model), !c.registers.empty());
            if (!c.registers.empty()) {
                EXPECT_EQ(Registers(*TolvikLightingCoefs::Row(hz, c.model)), c.registers);
            }
        }
    }
    EXPECT_FALSE(TolvikLightingCoefs::HasRow(2, 4700));
    EXPECT_FALSE(TolvikLightingCoefs::HasRow(-1, 4700));
}

// Both frequencies share registers and overheads; the 60 Hz numerator is 5/6 of the 50 Hz one, rounded.
TEST(LightingCoefs, SixtyHertzRowsFollowFromFiftyHertz) {
    const TolvikLightingCoefs& table = TolvikLightingCoefs::Table();
    ASSERT_EQ(table.size(), 2u);
    const auto& at50 = table.at(kHzIndex50);
    const auto& at60 = table.at(kHzIndex60);
    // Twelve rows per index: the fifteen models less the three without coefficients in the test
    // above.
    ASSERT_EQ(at50.size(), 12u);
    ASSERT_EQ(at60.size(), 12u);
    for (const auto& [model, row50] : at50) {
        SCOPED_TRACE(model);
        const LightingRow& row60 = at60.at(model);
        ASSERT_EQ(Registers(row50), Registers(row60));
        for (const auto& [reg, pair50] : row50) {
            const LightingPair& pair60 = row60.at(reg);
            EXPECT_EQ(pair60.second, pair50.second) << "overhead of register " << unsigned{reg};
            // For example, a 50 Hz numerator of 550000 gives 458333.33, stored as 458333, the pair
            // used in the direct checks below.
            EXPECT_EQ(pair60.first, std::lround(pair50.first * 5.0 / 6.0)) << "numerator of " << unsigned{reg};
        }
    }
}

// The worked values of C, each through the table's own pair.
TEST(LightingCoefs, WorkedValuesThroughTheTable) {
    struct Case {
        uint32_t model;
        uint8_t reg;
        int32_t width;
        int32_t at50;
        int32_t at60;
    };
    // These models must have rows at both indexes, since the pointer returned by Row is
    // dereferenced directly.
    const Case cases[] = {
        {4700, 4, 1280, 341, 284}, {6200, 4, 1600, 285, 237},  {7300, 4, 2592, 210, 175},
        {5800, 4, 2048, 225, 187}, {5830, 88, 1280, 356, 296}, {4700, 4, 468, 688, 573},  // 687.5: a half rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " register " << unsigned{c.reg} << " width " << c.width);
        EXPECT_EQ(TolvikLightingCoefs::Compute(TolvikLightingCoefs::Row(kHzIndex50, c.model)->at(c.reg), c.width),
                  c.at50);
        EXPECT_EQ(TolvikLightingCoefs::Compute(TolvikLightingCoefs::Row(kHzIndex60, c.model)->at(c.reg), c.width),
                  c.at60);
    }
    // The literal pairs pin the arithmetic apart from the table: 550000 / (1280 + 332) ≈ 341.2
    // gives 341, 458333 / 1612 ≈ 284.3 gives 284, and 550000 / 1332 ≈ 412.9 gives 413.
    EXPECT_EQ(TolvikLightingCoefs::Compute({550000, 332}, 1280), 341);
    EXPECT_EQ(TolvikLightingCoefs::Compute({458333, 332}, 1280), 284);
    EXPECT_EQ(TolvikLightingCoefs::Compute({550000, 332}, 1000), 413);
}

TEST(SensorSizeMax, EveryRecordableModelHasAWindowOfAtLeastTheSmallestSize) {
    const TolvikSensorSizeMax& table = TolvikSensorSizeMax::Table();
    std::set<uint32_t> models;
    for (const auto& [model, size] : table.sizes) {
        models.insert(model);
        // 320 by 240 is the floor every model's maximum must reach.
        EXPECT_GE(size.first, 320u) << model;
        EXPECT_GE(size.second, 240u) << model;
    }
    EXPECT_EQ(models, kAllModels);
}

TEST(SensorSizeMax, LookupsByModel) {
    struct Case {
        uint32_t model;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {2000, 1536, 1140}, {9680, 1600, 1200}, {9685, 1600, 1200}, {9460, 1600, 1200}, {9465, 1600, 1200},
        {6200, 1600, 1200}, {6205, 1600, 1200}, {5800, 2048, 1536}, {5805, 2048, 1536}, {5830, 2048, 1536},
        {5835, 2048, 1536}, {7300, 2592, 1944}, {4700, 1280, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TolvikSensorSizeMax::MaxWidth(TolvikCamera::ForModel(c.model, 1)), c.width) << c.model;
        EXPECT_EQ(TolvikSensorSizeMax::MaxHeight(TolvikCamera::ForModel(c.model, 1)), c.height) << c.model;
    }
    // The black-white window limits, 0..960 by 0..784 and 320..1280 by 240..1024, are the 4700 row.
    const TolvikCamera bwModel = TolvikCamera::ForModel(4700, 0);
    // Both sides are unsigned, so a maximum below 320 or 240 would wrap instead of going negative;
    // the checks fix MaxWidth at 1280 and MaxHeight at 1024.
    EXPECT_EQ(TolvikSensorSizeMax::MaxWidth(bwModel) - 320, 960u);
    EXPECT_EQ(TolvikSensorSizeMax::MaxHeight(bwModel) - 240, 784u);
}

TEST(SensorSizeMax, ModelWithoutARowIsAnUnknownCamera) {
    // 0 and 0xFFFFFFFF, the ends of the uint32_t range, and 4755, which is absent from kAllModels,
    // must all miss the table.
    for (uint32_t model : {0u, 4755u, 0xFFFFFFFFu}) {
        const TolvikCamera camera = TolvikCamera::ForModel(model, 52108);
        for (auto lookup : {TolvikSensorSizeMax::MaxWidth, TolvikSensorSizeMax::MaxHeight}) {
            try {
                lookup(camera);
                // Reached only if the lookup returns normally; any exception other than
                // ETLCameraUnknown leaves the try and fails the test.
                ADD_FAILURE() << "model " << model << " has a size";
            } catch (const ETLCameraUnknown& e) {
                EXPECT_STREQ(e.what(), "") << model;
                EXPECT_EQ(e.Code(), 0);
                EXPECT_TRUE(e.Flag());
            }
        }
    }
    // After the failed lookups the table still holds exactly fifteen models.
    EXPECT_EQ(TolvikSensorSizeMax::Table().sizes.size(), 15u);
}

// Same models as the sensor-size table under each index, and the registers of the coefficient rows.
TEST(LightingConformity, MatchesTheModelsAndRegistersOfTheOtherLightingTables) {
    const TolvikLightingConformity& table = TolvikLightingConformity::Table();
    ASSERT_EQ(table.size(), 2u);
    size_t entries = 0;
    for (const auto& [hz, models] : table) {
        SCOPED_TRACE(hz);
        std::set<uint32_t> keys;
        for (const auto& [model, row] : models) {
            keys.insert(model);
            // Counts registers in every row, including those of the three models with no
            // coefficient row.
            entries += row.size();
            std::set<uint8_t> regs;
            for (const auto& [reg, value] : row) regs.insert(reg);
            // Only models with a coefficient row at this index get a register check; the others
            // are held by the total count alone.
            if (const LightingRow* coefs = TolvikLightingCoefs::Row(hz, model)) {
                EXPECT_EQ(regs, Registers(*coefs)) << model;
            }
        }
        EXPECT_EQ(keys, kAllModels);
    }
    // The twelve coefficient rows per index hold 8×1 + 2×2 + 2×1 = 14 registers, so 28 of the 34
    // entries are fixed, leaving 6 across both indexes for 2000, 9680 and 9685.
    EXPECT_EQ(entries, 34u);
}

// Each default lies inside the value set its parameter takes.
TEST(Default, ValuesLieInTheirParametersRanges) {
    struct Range {
        CAMERA_PARAMETER p;
        std::vector<int32_t> allowed;  // two values: a closed range; more: the set
    };
    const Range ranges[] = {
        {cpBRIGHTNESS, {-99, 99}}, {cpAUTO_EXPOSITION, {0, 1}}, {cpSHARPNESS, {0, 25, 37, 50, 75, 100, 125}},
        {cpSATURATION, {0, 4}},    {cpBLUE, {-10, 10}},         {cpRED, {-10, 10}},
        {cpREG38_MODE, {0, 3}},    {cpLIGHTING, {50, 60}},      {cpLOW_LIGHT_MODE, {0, 1, 2, 4, 5}},
        {cpQUALITY_FULL, {1, 21}}, {cpQUALITY_HALF, {1, 21}},   {cpQUALITY_ZOOM, {1, 21}},
        {cpROLL, {0, 180}},        {cpIRIS_ENABLED, {0, 1}},    {cpDAY_NIGHT_MODE, {0, 2}},
        {cpGAMMA, {1, 100}},
    };
    const TolvikDefault& table = TolvikDefault::Table();
    // Only sixteen of the twenty-five defaults are range-checked below; the size and the first and
    // last keys hold the table's shape.
    ASSERT_EQ(table.size(), 25u);
    EXPECT_EQ(table.begin()->first, cpBRIGHTNESS);
    EXPECT_EQ(table.rbegin()->first, cpGAMMA);
    for (const Range& r : ranges) {
        const int32_t value = table.at(r.p);
        // cpLIGHTING and cpROLL list two values but are sets: a lighting default of 55 or a roll
        // of 90 fails here, where a closed range would accept it.
        if (r.p == cpLIGHTING || r.p == cpROLL || r.allowed.size() > 2) {
            EXPECT_NE(std::find(r.allowed.begin(), r.allowed.end(), value), r.allowed.end()) << unsigned{r.p};
        } else {
            EXPECT_GE(value, r.allowed[0]) << unsigned{r.p};
            EXPECT_LE(value, r.allowed[1]) << unsigned{r.p};
        }
    }
}

// Shared by the whole process, so the ordering test below must be the only one that records into
// it.
std::vector<std::string> staticsLog;

// Each entry is "+" for a build or "-" for a destruction, followed by the static's name, e.g.
// "-Default".
void Record(const char* name, bool built) { staticsLog.push_back(std::string(built ? "+" : "-") + name); }

TEST(ModuleStatics, BuiltOnceInOneOrderAndDestroyedInReverse) {
    SetTolvikStaticsObserver(Record);
    // The statics must already be built when this runs, since this first call has to log all eight
    // destructions.
    TolvikclientFreeStatics();
    TolvikclientFreeStatics();  // nothing left to destroy
    TolvikclientInitStatics();
    TolvikclientInitStatics();  // each at most once
    // Detaching the observer keeps later builds or destructions out of the log before it is
    // compared.
    SetTolvikStaticsObserver(nullptr);

    // Destruction runs in the exact reverse of construction, with Pool_Static<char> built first
    // and destroyed last; the repeated calls add no entries.
    const std::vector<std::string> expected = {
        "-Pool_Static<BlockNode>",
        "-Quality::Conformity",
        "-Default",
        "-SensorSizeMax",
        "-Available",
        "-LightingCoefs",
        "-LightingConformity",
        "-Pool_Static<char>",
        "+Pool_Static<char>",
        "+LightingConformity",
        "+LightingCoefs",
        "+Available",
        "+SensorSizeMax",
        "+Default",
        "+Quality::Conformity",
        "+Pool_Static<BlockNode>",
    };
    EXPECT_EQ(staticsLog, expected);
    // The tables must be readable again after the rebuild.
    EXPECT_EQ(TolvikSensorSizeMax::Table().sizes.size(), 15u);
}

}  // namespace
