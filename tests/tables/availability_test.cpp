// The availability table against its per-parameter form, its promises to the camera client, and IsSupported.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "camera/Tolviktables.h"
#include "table_dump.h"

namespace {

// The fifteen models that byModel must hold. "all" and "all but" lines in kByParameter start from
// this set.
const std::set<uint32_t> kAllModels = {2000, 4700, 4705, 6200, 6205, 5800, 5805, 5830,
                                       5835, 7300, 7305, 9680, 9685, 9460, 9465};

// One line of the table by parameter: which model rows hold it, and from which version and capability key.
struct ByParameter {
    CAMERA_PARAMETER p;
    const char* name;
    // number is the enumerator's expected value, which must also equal its index in kByParameter.
    unsigned number;
    const char* models;  // "all", "all but a, b" or "a, b"
    // fromVersion and fromCapability are the smallest byVersion and byCapability keys whose rows
    // hold the parameter. A value of 0 means the key-0 row already holds it.
    uint32_t fromVersion;
    uint32_t fromCapability;
};

// P fills both p and name from one enumerator, so the trace names each line by its spelling.
#define P(x) x, #x
const ByParameter kByParameter[] = {
    {P(cpBRIGHTNESS), 0, "all", 0, 0},
    {P(cpAUTO_EXPOSITION), 1, "all", 0, 0},
    {P(cpSHARPNESS), 2, "all", 0, 0},
    {P(cpSATURATION), 3, "all", 0, 0},
    {P(cpBLUE), 4, "all", 0, 0},
    {P(cpRED), 5, "all", 0, 0},
    {P(cpREG38_MODE), 6, "all", 0, 0},
    {P(cpLIGHTING), 7, "all", 0, 0},
    {P(cpLOW_LIGHT_MODE), 8, "all", 0, 0},
    {P(cpQUALITY_FULL), 9, "all", 40820, 0},
    {P(cpQUALITY_HALF), 10, "all", 40820, 0},
    {P(cpQUALITY_ZOOM), 11, "all", 40820, 0},
    {P(cpCLIENT_VALUE), 12, "all", 40820, 0},
    {P(cpROLL), 13, "all", 0, 0},
    {P(cpIRIS_ENABLED), 14, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpIRIS_SPEED), 15, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpIRIS_GAIN), 16, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpIRIS_REPOSITION_F_STOPS), 17, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpIRIS_REPOSITION_F_STOPS_MIN), 18, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpIRIS_REPOSITION_PERIOD), 19, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpIRIS_REPOSITION_STABLE_PERIOD), 20, "all but 2000, 5830, 5835", 50217, 0},
    {P(cpDAY_NIGHT_MODE), 21, "all but 2000", 0, 0},
    {P(cpDAY_NIGHT_TRIGGER_NIGHT), 22, "all but 2000", 0, 0},
    {P(cpDAY_NIGHT_TRIGGER_DAY), 23, "all but 2000", 0, 0},
    {P(cpEXPOSURE_MODE), 24, "all but 2000, 5830, 5835", 52024, 0},
    {P(cpEXPOSURE_WINDOW_LEFT), 25, "all but 2000, 5830, 5835", 52024, 0},
    {P(cpEXPOSURE_WINDOW_TOP), 26, "all but 2000, 5830, 5835", 52024, 0},
    {P(cpEXPOSURE_WINDOW_WIDTH), 27, "all but 2000, 5830, 5835", 52024, 0},
    {P(cpEXPOSURE_WINDOW_HEIGHT), 28, "all but 2000, 5830, 5835", 52024, 0},
    {P(cpSENSOR_LEFT), 29, "all but 2000", 0, 0},
    {P(cpSENSOR_TOP), 30, "all but 2000", 0, 0},
    {P(cpSENSOR_WIDTH), 31, "all", 0, 0},
    {P(cpSENSOR_HEIGHT), 32, "all", 0, 0},
    {P(cpBW_LEFT), 33, "5830, 5835", 0, 0},
    {P(cpBW_TOP), 34, "5830, 5835", 0, 0},
    {P(cpBW_WIDTH), 35, "5830, 5835", 0, 0},
    {P(cpBW_HEIGHT), 36, "5830, 5835", 0, 0},
    {P(cpWINDOW_LEFT), 37, "all but 2000, 5830, 5835", 52108, 5},
    {P(cpWINDOW_TOP), 38, "all but 2000, 5830, 5835", 52108, 5},
    {P(cpWINDOW_WIDTH), 39, "all but 2000, 5830, 5835", 52108, 5},
    {P(cpWINDOW_HEIGHT), 40, "all but 2000, 5830, 5835", 52108, 5},
    {P(cpQUALITY), 41, "all but 2000, 5830, 5835", 52108, 5},
    {P(cpRESOLUTION), 42, "all but 2000, 5830, 5835", 52108, 5},
    {P(cpCLIENT_FLAG), 43, "5830, 5835", 0, 0},
    {P(cpREQUESTED_BLOCK_SIZE), 44, "all but 2000", 52109, 0},
    {P(cpMD_ENABLED), 45, "all but 2000", 61215, 0},
    {P(cpMD_DEVICE), 46, "all but 2000", 61215, 0},
    {P(cpMD_LEVEL_THRESH), 47, "all but 2000", 61215, 0},
    {P(cpMD_COUNT_SENSITIVITY), 48, "all but 2000", 61215, 0},
    {P(cpMD_ZONE_SIZE), 49, "all but 2000", 61215, 0},
    {P(cpMD_TOP_SENSITIVITY), 50, "all but 2000", 61215, 0},
    {P(cpMD_MATRIX), 51, "all but 2000", 61215, 0},
    {P(cpMD_DETAIL), 52, "all but 2000", 61215, 0},
    {P(cpSENSOR), 53, "all", 0, 0},
    {P(cpSENSOR_BIT_208), 54, "9460, 9465, 9680, 9685", 0, 0},
    {P(cpSENSOR_BIT_209), 55, "9460, 9465, 9680, 9685", 0, 0},
    {P(cpSENSOR_BIT_210), 56, "9460, 9465, 9680, 9685", 0, 0},
    {P(cpSENSOR_BIT_211), 57, "9460, 9465, 9680, 9685", 0, 0},
    {P(cpSENSOR_TRAILER_FLAG), 58, "9460, 9465, 9680, 9685", 0, 0},
    {P(cpREG240_FLAG), 59, "9460, 9465, 9680, 9685", 0, 0},
    {P(cpWIDTH), 60, "all but 9460, 9465, 9680, 9685", 0, 0},
    {P(cpHEIGHT), 61, "all but 9460, 9465, 9680, 9685", 0, 0},
    {P(cpLIGHTING_FACTOR), 62, "all but 2000", 0, 0},
    {P(cpREPEAT_TIMEOUT), 63, "all but 2000, 5830, 5835", 61705, 0},
    {P(cpREPEAT_PACKETS), 64, "all but 2000, 5830, 5835", 61705, 0},
    {P(cpMINI_BIT0), 65, "all", 0, 0},
    {P(cpMINI_BIT7), 66, "all", 0, 0},
    {P(cpMINI_BIT1), 67, "all", 0, 0},
    {P(cpMINI_BIT4), 68, "all", 0, 0},
    {P(cpMINI_BIT5), 69, "all", 0, 0},
    {P(cpMINI_BITS45), 70, "all", 0, 0},
    {P(cpH264), 71, "4705, 5805, 5835, 6205, 7305, 9465, 9685", 0, 0},
    {P(cpBANDWIDTH), 72, "5835, 9465, 9685", 0, 0},
    {P(cpGAMMA), 73, "all", 64001, 0},
};
#undef P

// For "all but 2000, 5830, 5835", the set starts as kAllModels. The first 8 characters, "all but
// ", are skipped. The three numbers are split on commas, with stoul skipping the leading spaces,
// and erased, leaving 12 models. Plain "all" is 3 characters long, so the list is empty and all 15
// remain. A list without "all" builds its set by insertion instead.
std::set<uint32_t> ParseModels(const std::string& text) {
    std::string list = text;
    std::set<uint32_t> models;
    const bool allBut = text.rfind("all", 0) == 0;
    if (allBut) {
        models = kAllModels;
        list = text.size() > 8 ? text.substr(8) : "";  // after "all but "
    }
    std::istringstream in(list);
    std::string number;
    while (std::getline(in, number, ',')) {
        const uint32_t model = static_cast<uint32_t>(std::stoul(number));
        if (allBut)
            models.erase(model);
        else
            models.insert(model);
    }
    return models;
}

// A parameter counts as held only when its key is present and its value is true. A missing key and
// a false entry both mean not held.
bool RowHolds(const TolvikAvailable::Row& row, CAMERA_PARAMETER p) {
    const auto it = row.find(p);
    return it != row.end() && it->second;
}

// The smallest key whose row holds p; the rows must be nested, so every larger key holds it too.
template <class Rows>
uint32_t SmallestKeyHolding(const Rows& rows, CAMERA_PARAMETER p) {
    // Once one row lacks p, any smaller key holding it breaks nesting. For rows 64001, 61705 and 0
    // that hold, hold and lack p, the result is 61705. With no holding row, the expectation fails
    // and 0 is returned.
    bool seen = false;
    bool lacking = false;
    uint32_t smallest = 0;
    for (const auto& [key, row] : rows) {  // largest key first
        if (RowHolds(row, p)) {
            EXPECT_FALSE(lacking) << "rows are not nested for parameter " << unsigned{p} << " at key " << key;
            smallest = key;
            seen = true;
        } else {
            lacking = true;
        }
    }
    EXPECT_TRUE(seen) << "no row holds parameter " << unsigned{p};
    return smallest;
}

TEST(Availability, EveryParameterAsTheTableByParameterSays) {
    const TolvikAvailable& table = TolvikAvailable::Table();
    // The table length must match kCameraParameterCount, so the loop visits every enumerator and
    // no more.
    ASSERT_EQ(std::size(kByParameter), kCameraParameterCount);
    for (unsigned i = 0; i < kCameraParameterCount; ++i) {
        const ByParameter& line = kByParameter[i];
        SCOPED_TRACE(line.name);
        EXPECT_EQ(unsigned{line.p}, line.number);
        EXPECT_EQ(line.number, i) << "the enumeration has a gap or a wrong order";

        // Models are collected from every byModel row holding the parameter and compared as a set,
        // so both extra and missing models fail.
        std::set<uint32_t> holding;
        for (const auto& [model, row] : table.byModel)
            if (RowHolds(row, line.p)) holding.insert(model);
        EXPECT_EQ(holding, ParseModels(line.models));
        EXPECT_EQ(SmallestKeyHolding(table.byVersion, line.p), line.fromVersion);
        EXPECT_EQ(SmallestKeyHolding(table.byCapability, line.p), line.fromCapability);
    }
}

TEST(Availability, RowCountsAndKeyZeroRows) {
    const TolvikAvailable& table = TolvikAvailable::Table();
    std::set<uint32_t> models;
    for (const auto& [model, row] : table.byModel) models.insert(model);
    EXPECT_EQ(models, kAllModels);
    // byVersion has nine rows and byCapability two, and each has a row at key 0.
    EXPECT_EQ(table.byVersion.size(), 9u);
    EXPECT_EQ(table.byCapability.size(), 2u);
    EXPECT_EQ(table.byVersion.count(0), 1u);
    EXPECT_EQ(table.byCapability.count(0), 1u);
}

// What identification and the window setters rely on: the eight window coordinates, at the lowest
// version and capability, on every model.
TEST(Availability, WindowCoordinatesPromisedToTheSetters) {
    const CAMERA_PARAMETER sensor[] = {cpSENSOR_LEFT, cpSENSOR_TOP, cpSENSOR_WIDTH, cpSENSOR_HEIGHT};
    const CAMERA_PARAMETER bw[] = {cpBW_LEFT, cpBW_TOP, cpBW_WIDTH, cpBW_HEIGHT};
    for (uint32_t model : kAllModels) {
        SCOPED_TRACE(model);
        // Version 0 leaves only the key-0 version row to add parameters on top of the model row.
        const TolvikCamera lowest = TolvikCamera::ForModel(model, 0);
        for (CAMERA_PARAMETER p : sensor) {
            // This is true for every model but 2000. On 2000, only SENSOR_WIDTH and SENSOR_HEIGHT
            // remain true.
            const bool only2000Lacks = model != 2000 || p == cpSENSOR_WIDTH || p == cpSENSOR_HEIGHT;
            EXPECT_EQ(TolvikAvailable::IsSupported(p, lowest), only2000Lacks) << unsigned{p};
        }
        for (CAMERA_PARAMETER p : bw)
            EXPECT_EQ(TolvikAvailable::IsSupported(p, lowest), model == 5830 || model == 5835) << unsigned{p};
    }
}

// One line a (version, capability code): the answers for model 6200, which holds every parameter that a
// version or capability row adds.
struct Boundary {
    uint32_t version;
    uint32_t capability;
    // Each flag is the expected IsSupported answer for one parameter of a group: cpBRIGHTNESS,
    // cpQUALITY_FULL, cpIRIS_GAIN, cpEXPOSURE_WINDOW_TOP, cpWINDOW_WIDTH, cpREQUESTED_BLOCK_SIZE,
    // cpMD_MATRIX, cpREPEAT_PACKETS and cpGAMMA.
    bool brightness, qualityFull, iris, exposure, window, blockSize, motion, repeat, gamma;
};

// Rows sit one below and exactly at the keys in kByParameter: 40819 lacks qFull and 40820 has it.
// The window group needs both version 52108 and capability 5. {52107, 5} and {52108, 4} are false,
// {52108, 5} is true, and {61705, 4} is false again. Values of 0xFFFFFFFF show that keys act as
// lower bounds.
const Boundary kBoundaries[] = {
    //  version     cap  bright qFull  iris   expo   window block  md     repeat gamma
    {0, 0, true, false, false, false, false, false, false, false, false},
    {40819, 0, true, false, false, false, false, false, false, false, false},
    {40820, 0, true, true, false, false, false, false, false, false, false},
    {52107, 5, true, true, true, true, false, false, false, false, false},
    {52108, 0, true, true, true, true, false, false, false, false, false},
    {52108, 4, true, true, true, true, false, false, false, false, false},
    {52108, 5, true, true, true, true, true, false, false, false, false},
    {52109, 5, true, true, true, true, true, true, false, false, false},
    {61704, 5, true, true, true, true, true, true, true, false, false},
    {61705, 4, true, true, true, true, false, true, true, true, false},
    {61705, 5, true, true, true, true, true, true, true, true, false},
    {64000, 5, true, true, true, true, true, true, true, true, false},
    {64001, 0, true, true, true, true, false, true, true, true, true},
    {64001, 5, true, true, true, true, true, true, true, true, true},
    {0xFFFFFFFF, 0, true, true, true, true, false, true, true, true, true},
    {0xFFFFFFFF, 4, true, true, true, true, false, true, true, true, true},
    {0xFFFFFFFF, 5, true, true, true, true, true, true, true, true, true},
    {0xFFFFFFFF, 0xFFFFFFFF, true, true, true, true, true, true, true, true, true},
};

TEST(Availability, IsSupportedAtTheVersionAndCapabilityBoundaries) {
    for (const Boundary& b : kBoundaries) {
        TolvikCamera camera = TolvikCamera::ForModel(6200, b.version);
        // The capability code is set after ForModel, so each row's capability is the one tested.
        camera.capabilityCode = b.capability;
        SCOPED_TRACE(testing::Message() << "version " << b.version << " capability " << b.capability);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpBRIGHTNESS, camera), b.brightness);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpQUALITY_FULL, camera), b.qualityFull);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpIRIS_GAIN, camera), b.iris);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpEXPOSURE_WINDOW_TOP, camera), b.exposure);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpWINDOW_WIDTH, camera), b.window);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpREQUESTED_BLOCK_SIZE, camera), b.blockSize);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpMD_MATRIX, camera), b.motion);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpREPEAT_PACKETS, camera), b.repeat);
        EXPECT_EQ(TolvikAvailable::IsSupported(cpGAMMA, camera), b.gamma);
    }
}

TEST(Availability, ModelRowDecidesBeforeVersionAndCapability) {
    struct Case {
        uint32_t model;
        CAMERA_PARAMETER p;
        bool expected;
    };
    const Case cases[] = {
        {4755, cpBRIGHTNESS, false},  // no row: nothing supported
        {0, cpBRIGHTNESS, false},     // a record that was never identified
        {2000, cpSENSOR_WIDTH, true},    {2000, cpSENSOR_LEFT, false}, {2000, cpQUALITY, false},
        {5830, cpQUALITY, false},        {5835, cpRESOLUTION, false},  {5830, cpCLIENT_FLAG, true},
        {9460, cpWIDTH, false},          {9685, cpHEIGHT, false},      {9465, cpSENSOR_BIT_208, true},
        {6200, cpSENSOR_BIT_208, false}, {7305, cpH264, true},         {7300, cpH264, false},
        {9685, cpBANDWIDTH, true},       {4705, cpBANDWIDTH, false},
    };
    for (const Case& c : cases) {
        // Version and capability are at their maximum, so every version and capability row
        // applies. Only the model row can still make an answer false.
        TolvikCamera camera = TolvikCamera::ForModel(c.model, 0xFFFFFFFF);
        camera.capabilityCode = 0xFFFFFFFF;
        EXPECT_EQ(TolvikAvailable::IsSupported(c.p, camera), c.expected) << c.model << " / " << unsigned{c.p};
    }
}

TEST(Availability, QuestionsLeaveTheTablesAsTheyWere) {
    // The dump of every table is taken before any question, so a lookup that added entries for
    // missing keys would show as a changed dump.
    const std::string before = DumpAllTables();
    // These models have no row. Every number up to 255, including ones past the enumeration, must
    // be unsupported.
    for (uint32_t model : {0u, 1u, 4755u, 9999u, 0xFFFFFFFFu}) {
        for (unsigned p = 0; p < 256; ++p) {
            TolvikCamera camera = TolvikCamera::ForModel(model, 0);
            EXPECT_FALSE(TolvikAvailable::IsSupported(static_cast<CAMERA_PARAMETER>(p), camera));
        }
    }
    // Parameters a row lacks, and numbers beyond the enumeration, on a model that has a row.
    for (unsigned p = 0; p < 256; ++p)
        TolvikAvailable::IsSupported(static_cast<CAMERA_PARAMETER>(p), TolvikCamera::ForModel(2000, 0));
    // Negative, zero and small hz values, on models with and without rows, must leave the tables
    // as they were.
    for (int32_t hz : {-1, 0, 1, 2})
        for (uint32_t model : {0u, 2000u, 9680u, 4700u}) TolvikLightingCoefs::HasRow(hz, model);
    EXPECT_EQ(DumpAllTables(), before);
}

}  // namespace
