// The image, motion-detection and transfer parameters beyond single writes: the detection matrix both ways, scales
// over their whole range, a transfer failing half-way through a setter, and every parameter the availability table
// offers taking a typical value and reading it back on every model.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera/Tolvikparams.h"
#include "network/Gidbase.h"
#include "tests/camera/fake_camera.h"
#include "tests/camera/param_client.h"

namespace {

// Kept in step with IsFourSensor in param_client.cpp.
constexpr unsigned kFourSensorModels[] = {9460, 9465, 9680, 9685};

bool IsFourSensor(unsigned model) {
    for (unsigned m : kFourSensorModels)
        if (m == model) return true;
    return false;
}

// ---- The detection matrix ----

TEST(DetectionMatrix, CameraHoldsReversedBitsCallerKeepsItsBytes) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 6200, .version = 62000});
    const TolvikClientInherit1::MdMatrix given{0x01, 0x80, 0x03, 0x00, 0xF0, 0x0F, 0xAA, 0x55};
    TolvikClientInherit1::MdMatrix caller = given;
    client.SetMdMatrix(caller);
    EXPECT_EQ(caller, given) << "the setter must leave the caller's bytes as they are";
    // Each pair of bytes becomes one word: the bit-reversed second byte is the high byte and the
    // bit-reversed first byte is the low byte. For 0x03, 0x00 the reversals are 0xC0 and 0x00,
    // giving 0x00C0. For 0xF0, 0x0F they give 0x0F low and 0xF0 high, giving 0xF00F.
    const std::vector<std::string> expected{SetRegName(3, 33, 0x80 + 256 * 0x01), SetRegName(3, 34, 0x00C0),
                                            SetRegName(3, 35, 0xF00F), SetRegName(3, 36, 0xAA55)};
    EXPECT_EQ(WriteNames(fake), expected);
    EXPECT_EQ(client.GetMdMatrix(), given) << "the getter answers in the caller's bit order";
}

TEST(DetectionMatrix, FourSensorsUseTheirOwnFourRegistersOnPage6) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 9465, .version = 62410, .sensorIndex = 2});
    client.SetMdMatrix({0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80});
    // The words use the same encoding as on page 3. For example 0x00, 0x80 gives high byte
    // reverse(0x80) = 0x01 and low byte 0, so 0x0100.
    const std::vector<std::string> expected{SetRegName(6, 76, 0x0080), SetRegName(6, 77, 0x8000), SetRegName(6, 78, 0),
                                            SetRegName(6, 79, 0x0100)};
    EXPECT_EQ(WriteNames(fake), expected);
    EXPECT_EQ(client.GetPage(), 3) << "page 3 is selected again after page 6";
    // Read back, 0x0201 gives byte 6 = reverse(0x01) = 0x80 and byte 7 = reverse(0x02) = 0x40.
    fake.registers[6][79] = 0x0201;
    const TolvikClientInherit1::MdMatrix read = client.GetMdMatrix();
    EXPECT_EQ(read[6], 0x80);
    EXPECT_EQ(read[7], 0x40);
    EXPECT_EQ(client.GetPage(), 3);
}

// ---- Scales over their whole range ----

TEST(Scales, IrisFStopsEveryValue) {
    // The register values of f-stops 1 to 15; 15 would give 256 and is limited to 255.
    constexpr std::array<int, 15> kRegister{2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 91, 128, 181, 255};
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 4700});
    for (int v = 1; v <= 15; ++v) {
        SCOPED_TRACE(v);
        SetParameter(client, cpIRIS_REPOSITION_F_STOPS, v);
        // The table follows 2^((v + 1) / 2) rounded half up: v = 2 gives 2.83, stored as 3, and v
        // = 12 gives 90.5, stored as 91.
        EXPECT_EQ(fake.registers[3][96], kRegister[static_cast<std::size_t>(v - 1)]);
        EXPECT_EQ(GetParameter(client, cpIRIS_REPOSITION_F_STOPS), v);
    }
}

TEST(Scales, Model5830TriggersEveryValue) {
    // 2^(v / 2) x 8, rounded half up: 17 gives 2896.3, 18 gives 4096.
    constexpr std::array<int, 19> kRegister{8,   11,  16,  23,  32,   45,   64,   91,   128, 181,
                                            256, 362, 512, 724, 1024, 1448, 2048, 2896, 4096};
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 5830, .version = 61613});
    fake.registers[3][7] = fake.registers[3][90] = 8;  // low-light mode 0: night triggers up to 18
    fake.registers[3][11] = fake.registers[3][89] = 1;
    for (int v = 0; v <= 18; ++v) {
        SCOPED_TRACE(v);
        SetParameter(client, cpDAY_NIGHT_TRIGGER_NIGHT, v);
        // The night trigger is stored at 3/85 on the table's scale. The getter must map each
        // stored value back to the exact step v.
        EXPECT_EQ(fake.registers[3][85], kRegister[static_cast<std::size_t>(v)]);
        EXPECT_EQ(GetParameter(client, cpDAY_NIGHT_TRIGGER_NIGHT), v);
        // The day trigger is checked only from 0 to 6, written to 3/96 on the same scale.
        if (v <= 6) {
            SetParameter(client, cpDAY_NIGHT_TRIGGER_DAY, v);
            EXPECT_EQ(fake.registers[3][96], kRegister[static_cast<std::size_t>(v)]);
            EXPECT_EQ(GetParameter(client, cpDAY_NIGHT_TRIGGER_DAY), v);
        }
    }
}

// ---- The image client's own values ----

TEST(ImageClient, QualityLevelsAreHeldWithinTheirRange) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 5800, .version = 61000});
    // The levels are held to 1..21: 30 reads back as 21, -4 as 1, and 21 stays 21.
    SetParameter(client, cpQUALITY_FULL, 30);
    SetParameter(client, cpQUALITY_HALF, -4);
    SetParameter(client, cpQUALITY_ZOOM, 21);
    EXPECT_EQ(GetParameter(client, cpQUALITY_FULL), 21);
    EXPECT_EQ(GetParameter(client, cpQUALITY_HALF), 1);
    EXPECT_EQ(GetParameter(client, cpQUALITY_ZOOM), 21);
    EXPECT_TRUE(fake.log.empty()) << "a single-sensor camera keeps its levels in the client";
}

TEST(ImageClient, CameraChangeSetsDefaultsWithinTheSensor) {
    struct Row {
        unsigned model, version;
        int sensorWidth, sensorHeight;
        int width, height;     // the picture size afterwards
        int full, half, zoom;  // the quality levels afterwards
    };
    const Row rows[] = {
        {2000, 50412, 1536, 1140, 1520, 1140, 1, 1, 1},  // 1520 x 1144, the height held to the sensor
        {4700, 192, 1280, 1024, 1280, 1024, 3, 5, 5},    // the five-level firmware's own levels
        {7300, 62000, 1920, 1080, 1920, 1080, 1, 1, 1},
        {5830, 62000, 2048, 1536, 0, 0, 1, 1, 1},  // no default size for this model
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model);
        FakeCamera fake;
        fake.registers[3][72] = static_cast<uint16_t>(r.sensorWidth);
        fake.registers[3][73] = static_cast<uint16_t>(r.sensorHeight);
        // The page-4 values are 7 larger, so a size read from the wrong page shows up in the
        // picture size.
        fake.registers[4][4] = static_cast<uint16_t>(r.sensorWidth + 7);  // older firmware keeps it on page 4
        fake.registers[4][3] = static_cast<uint16_t>(r.sensorHeight + 7);
        ParamClient client(fake);
        client.Prepare({.model = r.model, .version = r.version});
        // Calls the base version directly, because ParamClient's override only counts changes.
        client.TolvikCalculate::OnCameraChanged();
        EXPECT_EQ(client.GetWidth(), r.width);
        EXPECT_EQ(client.GetHeight(), r.height);
        EXPECT_EQ(client.GetQualityFull(), r.full);
        EXPECT_EQ(client.GetQualityHalf(), r.half);
        EXPECT_EQ(client.GetQualityZoom(), r.zoom);
    }
}

// ---- What a setter reads, keeps and leaves ----

TEST(SetterOutcome, RefusedRollHasReadButNotWritten) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 4700, .version = 52000});
    // 90 is refused as out of range, yet the log shows that the current roll at 3/17 was read
    // first and nothing was written.
    const Outcome outcome = Attempt([&] { SetParameter(client, cpROLL, 90); });
    EXPECT_EQ(outcome.refusal, Refusal::outOfRange);
    EXPECT_EQ(fake.Names(), std::vector<std::string>{GetRegName(3, 17)});
}

TEST(SetterOutcome, GammaOnOlderFirmwareReadsNothing) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 4700, .version = 64000, .procVersion = 64107});
    // On this firmware the getter answers 60 without any transfer.
    EXPECT_EQ(GetParameter(client, cpGAMMA), 60);
    EXPECT_TRUE(fake.log.empty());
}

TEST(SetterOutcome, SensorSelectionPicksThePerSensorRegisters) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 9680, .version = 62410});
    SetParameter(client, cpSENSOR, 3);
    EXPECT_EQ(GetParameter(client, cpSENSOR), 3);
    SetParameter(client, cpBRIGHTNESS, 1);
    // With sensor 3 selected, brightness 1 is written to that sensor's register 3/134 as 101, and
    // it is the only write.
    EXPECT_EQ(WriteNames(fake), std::vector<std::string>{SetRegName(3, 134, 101)});
}

// Page 6 accessors select page 3 again when done; gamma leaves page 6 selected.
TEST(SetterOutcome, PageLeftSelected) {
    struct Row {
        CAMERA_PARAMETER parameter;
        std::optional<int> set;  // none: the getter
        int page;
    };
    const Row rows[] = {{cpGAMMA, 50, 6},          {cpGAMMA, std::nullopt, 6},
                        {cpBANDWIDTH, 100, 3},     {cpBANDWIDTH, std::nullopt, 3},
                        {cpMD_LEVEL_THRESH, 9, 3}, {cpMD_ENABLED, std::nullopt, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "parameter " << int{r.parameter});
        FakeCamera fake;
        // 85 is the point-32 value of gamma 50 on a 9465, as in the socket test, so the gamma
        // getter finds a known curve.
        fake.registers[6][109] = 85;
        ParamClient client(fake);
        client.Prepare({.model = 9465, .version = 64001, .procVersion = 64107});
        if (r.set)
            SetParameter(client, r.parameter, *r.set);
        else
            GetParameter(client, r.parameter);
        EXPECT_EQ(client.GetPage(), r.page);
    }
}

TEST(SetterOutcome, RequestedBlockSizeReachesEveryPoolMember) {
    struct Row {
        unsigned model, version;
        int requested, kept;
    };
    // A 5830 or 5835 below version 61613 cuts a request of 2904 down to 1450. Later firmware and
    // other models keep the request, and a request of 1450 stays 1450.
    const Row rows[] = {{5830, 61612, 2904, 1450},
                        {5835, 61612, 2904, 1450},
                        {5830, 61613, 2904, 2904},
                        {4700, 50000, 2904, 2904},
                        {5830, 61613, 1450, 1450}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.model << " at " << r.version);
        FakeCamera fake;
        ParamClient client(fake);
        client.Prepare({.model = r.model, .version = r.version});
        SetParameter(client, cpREQUESTED_BLOCK_SIZE, r.requested);
        EXPECT_EQ(GetParameter(client, cpREQUESTED_BLOCK_SIZE), r.kept);
        // The kept size must reach every member of the fake's transfer pool, not only the client's
        // cached value.
        for (const auto& member : fake.members) EXPECT_EQ(member.blockSize, static_cast<unsigned>(r.kept));
    }
}

// A transfer that times out half-way: the error passes unchanged and the writes made before it stay.
TEST(SetterOutcome, TransportFailureKeepsTheEarlierWrites) {
    struct Row {
        const char* what;
        ClientState state;
        CAMERA_PARAMETER parameter;
        int value;
        size_t failingTransfer;                          // counted over reads and writes from 0
        std::vector<std::array<unsigned, 3>> written;    // page, register, value after the failure
        std::vector<std::array<unsigned, 3>> untouched;  // page, register, value before and after
    };
    const Row rows[] = {
        {"roll of a 6200: fails on page 4 register 5",
         {.model = 6200, .version = 51700},
         cpROLL,
         180,
         6,
         {{3, 17, 1}, {1, 1, 0}, {4, 30, 32832}},
         {{4, 5, 7}, {2, 24, 7}, {4, 32, 7}}},
        {"gamma: fails on the fifth point",
         {.model = 4700},
         cpGAMMA,
         100,
         4,
         {{3, 170, 255}, {3, 169, 217}, {3, 168, 179}, {3, 167, 142}},
         {{3, 166, 7}, {3, 160, 7}, {3, 159, 7}}},
        // A night trigger of 18 (4096), which mode 1 lowers to 17.
        {"low light on a 5830: fails on the night trigger",
         {.model = 5830, .version = 61613},
         cpLOW_LIGHT_MODE,
         1,
         9,
         {{3, 7, 20}, {3, 90, 20}, {3, 11, 4}, {3, 89, 2}},
         {{3, 85, 4096}, {3, 4, 7}, {3, 88, 7}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeCamera fake;
        // These two version registers are preset on every row, before the row's own registers, so
        // reads of them during the setter find fixed values.
        fake.registers[3][123] = 51700;
        fake.registers[3][120] = 50614;
        // Untouched registers start at 7, so any write to them before the failure would show up as
        // a changed value.
        for (const auto& [page, reg, value] : r.untouched) fake.registers[page][reg] = static_cast<uint16_t>(value);
        ParamClient client(fake);
        client.Prepare(r.state);
        // Transfer number failingTransfer times out. In the gamma row it is 4: four writes, to
        // registers 170 down to 167, happen first, and the fifth point, 166, is never written.
        fake.timeoutAt = r.failingTransfer;
        EXPECT_THROW(SetParameter(client, r.parameter, r.value), GIdETimeout);
        for (const auto& [page, reg, value] : r.written)
            EXPECT_EQ(fake.registers[page][reg], value) << "page " << page << " register " << reg;
        for (const auto& [page, reg, value] : r.untouched)
            EXPECT_EQ(fake.registers[page][reg], value) << "page " << page << " register " << reg;
    }
}

// ---- Every parameter is served ----

TEST(ParameterTable, EveryParameterHasItsAccessors) {
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = 4700, .version = 65000, .procVersion = 65000, .miniCamera = true});
    // Each index below kCameraParameterCount is tried with the value 1. Only a notSupported
    // refusal counts here, so out-of-range and similar refusals are accepted.
    for (unsigned i = 0; i < kCameraParameterCount; ++i) {
        const auto p = static_cast<CAMERA_PARAMETER>(i);
        SCOPED_TRACE(testing::Message() << "parameter " << i);
        // These two are refused for both the getter and the setter; the two getter-only parameters
        // are refused only for the setter.
        const bool noAccessor = p == cpH264 || p == cpMD_MATRIX;  // the matrix passes eight bytes by address
        const bool getterOnly = p == cpSENSOR_TRAILER_FLAG || p == cpMINI_BITS45;
        const Outcome get = Attempt([&] { GetParameter(client, p); });
        EXPECT_EQ(get.refusal == Refusal::notSupported, noAccessor) << get.text;
        const Outcome set = Attempt([&] { SetParameter(client, p, 1); });
        EXPECT_EQ(set.refusal == Refusal::notSupported, noAccessor || getterOnly) << set.text;
    }
}

// ---- Every offered parameter reads back what it was given ----

struct Typical {
    // The argument given to the setter.
    int value;
    // What the getter must answer afterwards, which can differ from value, for example when a
    // getter answers a flag or bit in place.
    int readBack;
};

// A value each parameter takes on any model, and what its getter then answers. Parameters are set in ascending
// order on one camera, so a later one may rely on an earlier one (the detail on the zone size, the low-light
// setter on the lighting, the image window on the sensor window).
std::optional<Typical> TypicalValue(CAMERA_PARAMETER p, unsigned model) {
    const bool family5830 = model == 5830 || model == 5835;
    switch (p) {
        case cpBRIGHTNESS:
            return Typical{20, 20};
        case cpAUTO_EXPOSITION:
            return Typical{1, 1};
        case cpSHARPNESS:
            return Typical{75, 75};
        case cpSATURATION:
            return Typical{3, 3};
        case cpBLUE:
            return Typical{-5, -5};
        case cpRED:
            return Typical{7, 7};
        case cpREG38_MODE:
            return Typical{2, 2};
        // Without lighting coefficients (2000, 9680, 9685) the setter writes no register and register 37 stays 0.
        case cpLIGHTING:
            return Typical{60, model == 2000 || model == 9680 || model == 9685 ? 0 : 60};
        case cpLOW_LIGHT_MODE:
            return Typical{2, 2};
        case cpQUALITY_FULL:
        case cpQUALITY_HALF:
        case cpQUALITY_ZOOM:
            return Typical{15, 15};
        case cpCLIENT_VALUE:
            return Typical{-12345, -12345};
        case cpROLL:
            return Typical{180, 180};
        case cpIRIS_ENABLED:
            return Typical{1, 3};  // register 81 holds 7; the getter answers it AND 3
        case cpIRIS_SPEED:
            return Typical{100, 100};
        case cpIRIS_GAIN:
            return Typical{50, 50};
        case cpIRIS_REPOSITION_F_STOPS:
            return Typical{7, 7};
        case cpIRIS_REPOSITION_F_STOPS_MIN:
            return Typical{4, 4};
        case cpIRIS_REPOSITION_PERIOD:
            return Typical{300, 300};
        case cpIRIS_REPOSITION_STABLE_PERIOD:
            return Typical{60, 60};
        case cpDAY_NIGHT_MODE:
            return Typical{2, 2};
        case cpDAY_NIGHT_TRIGGER_NIGHT:
            // The 5830 family uses the 0..18 step scale checked in Scales; the other models take
            // 200 directly.
            return family5830 ? Typical{12, 12} : Typical{200, 200};
        case cpDAY_NIGHT_TRIGGER_DAY:
            return family5830 ? Typical{4, 4} : Typical{3, 3};
        case cpEXPOSURE_MODE:
            return Typical{2, 2};
        case cpEXPOSURE_WINDOW_LEFT:
            return Typical{100, 100};
        case cpEXPOSURE_WINDOW_TOP:
            return Typical{50, 50};
        case cpEXPOSURE_WINDOW_WIDTH:
            return Typical{200, 200};
        case cpEXPOSURE_WINDOW_HEIGHT:
            return Typical{100, 100};
        case cpSENSOR_LEFT:
        case cpBW_LEFT:
            return Typical{64, 64};
        case cpSENSOR_TOP:
        case cpBW_TOP:
            return Typical{32, 32};
        case cpSENSOR_WIDTH:
        case cpBW_WIDTH:
            return Typical{640, 640};
        case cpSENSOR_HEIGHT:
        case cpBW_HEIGHT:
            return Typical{480, 480};
        case cpWINDOW_LEFT:
            return Typical{32, 32};
        case cpWINDOW_TOP:
            return Typical{16, 16};
        case cpWINDOW_WIDTH:
            return Typical{320, 320};
        case cpWINDOW_HEIGHT:
            return Typical{240, 240};
        case cpQUALITY:
            return Typical{15, 15};
        case cpRESOLUTION:
            return Typical{1, 1};
        case cpCLIENT_FLAG:
            // The setter is given 5 and the getter answers 1.
            return Typical{5, 1};
        case cpREQUESTED_BLOCK_SIZE:
            return Typical{2904, 2904};
        case cpMD_ENABLED:
            return Typical{1, 1};
        case cpMD_DEVICE:
            return Typical{1, 2};  // the device bit answers in place
        case cpMD_LEVEL_THRESH:
            return Typical{100, 100};
        case cpMD_COUNT_SENSITIVITY:
            return Typical{32, 32};
        case cpMD_ZONE_SIZE:
            return Typical{5, 5};
        case cpMD_TOP_SENSITIVITY:
            return Typical{30, 30};
        case cpMD_DETAIL:
            return Typical{20, 20};
        case cpSENSOR:
            return Typical{2, 2};
        case cpSENSOR_BIT_208:
        case cpSENSOR_BIT_209:
        case cpSENSOR_BIT_210:
        case cpSENSOR_BIT_211:
            return Typical{1, 2};  // the bit of sensor 2, selected just before
        case cpREG240_FLAG:
            return Typical{1, 1};
        case cpWIDTH:
            return Typical{640, 640};
        case cpHEIGHT:
            return Typical{480, 480};
        case cpLIGHTING_FACTOR:
            // The setter is given 10 and the getter answers 1.
            return Typical{10, 1};
        case cpREPEAT_TIMEOUT:
            return Typical{200, 200};
        case cpREPEAT_PACKETS:
            return Typical{3, 3};
        case cpMINI_BIT0:
            // Each mini bit is set with 1 and read back as its own mask: bit 7 answers 0x80.
            return Typical{1, 0x01};
        case cpMINI_BIT7:
            return Typical{1, 0x80};
        case cpMINI_BIT1:
            return Typical{1, 0x02};
        case cpMINI_BIT4:
            return Typical{1, 0x10};
        case cpMINI_BIT5:
            return Typical{1, 0x20};
        case cpBANDWIDTH:
            return Typical{5000, 5000};
        case cpGAMMA:
            return Typical{50, 50};
        default:
            return std::nullopt;  // no setter (58, 70), no accessor (71), or eight bytes by address (51)
    }
}

// The four-sensor rows of the table offer the iris and day/night parameters, which those cameras lack.
bool LackedDespiteTheTable(CAMERA_PARAMETER p, unsigned model) {
    // Relies on the enum keeping every iris and day/night parameter between cpIRIS_ENABLED and
    // cpDAY_NIGHT_TRIGGER_DAY, as kParameterNames lists them.
    return IsFourSensor(model) && p >= cpIRIS_ENABLED && p <= cpDAY_NIGHT_TRIGGER_DAY;
}

class RoundTrip : public ::testing::TestWithParam<unsigned> {};

TEST_P(RoundTrip, EveryOfferedParameterReadsBack) {
    const unsigned model = GetParam();
    FakeCamera fake;
    ParamClient client(fake);
    client.Prepare({.model = model, .version = 65000, .lighting = 50, .procVersion = 65000, .miniCamera = true});
    // Set after Prepare so that the record copied on the next line carries capability code 5.
    client.SetCapabilityCode(5);
    // The record is copied once, so the parameters offered do not change as setters in the loop
    // change the client.
    const TolvikClientInherit1::Camera record = client.GetCamera();
    int offered = 0;
    for (unsigned i = 0; i < kCameraParameterCount; ++i) {
        const auto p = static_cast<CAMERA_PARAMETER>(i);
        if (!TolvikClientInherit1::Available::IsSupported(p, record)) continue;
        SCOPED_TRACE(testing::Message() << "parameter " << i);
        const std::optional<Typical> typical = TypicalValue(p, model);
        if (!typical) continue;
        ++offered;
        int answer = 0;
        // Set and get share one Attempt, so a refusal from either one ends the pair and answer
        // stays 0.
        const Outcome outcome = Attempt([&] {
            SetParameter(client, p, typical->value);
            answer = GetParameter(client, p);
        });
        // On four-sensor models the table offers these parameters but the accessors must refuse
        // them as not supported.
        if (LackedDespiteTheTable(p, model)) {
            EXPECT_EQ(outcome.refusal, Refusal::notSupported) << outcome.text;
            continue;
        }
        // ASSERT stops the model at the first failure, because later parameters rely on values set
        // by earlier ones.
        ASSERT_EQ(outcome.refusal, Refusal::none) << outcome.text;
        EXPECT_EQ(answer, typical->readBack);
    }
    // Guards against the table or TypicalValue skipping almost everything and the test passing on
    // no checks.
    EXPECT_GT(offered, 15);
    // The matrix is checked apart from the loop, because its accessors pass eight bytes by
    // address.
    if (TolvikClientInherit1::Available::IsSupported(cpMD_MATRIX, record)) {
        const TolvikClientInherit1::MdMatrix matrix{1, 2, 3, 4, 5, 6, 7, 8};
        client.SetMdMatrix(matrix);
        EXPECT_EQ(client.GetMdMatrix(), matrix);
    }
}

// Each model becomes its own test case, named, for example, model4700.
INSTANTIATE_TEST_SUITE_P(EveryModel, RoundTrip,
                         ::testing::Values(2000u, 4700u, 4705u, 6200u, 6205u, 5800u, 5805u, 5830u, 5835u, 7300u, 7305u,
                                           9680u, 9685u, 9460u, 9465u),
                         [](const auto& info) { return "model" + std::to_string(info.param); });

}  // namespace
