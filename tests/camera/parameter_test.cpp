// The parameters of lighting, quality, resolution, repeat settings and the three windows, through the parameter
// table, against an in-memory camera: each case presets registers and the client's cache, then checks the
// register writes and the answer, or the refusal and that it wrote nothing.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "camera/Tolvikparams.h"
#include "tests/camera/fake_camera.h"
#include "tests/camera/param_client.h"

namespace {

struct Reg {
    int page, reg, value;
};

enum class Op { get, set };

struct Given {
    unsigned model = 4700;
    unsigned version = 62000;
    int sensor = 0;                 // sensor index
    int fourSensorMode = imFULL;
    int lighting = 50;
    int sensorLeft = 0, sensorTop = 0, sensorWidth = 1280, sensorHeight = 1024;
    int bwWidth = 0, bwHeight = 0;
    std::vector<Reg> registers{};
};

struct Case {
    const char* what;
    Given given;
    CAMERA_PARAMETER parameter;
    Op op;
    int value = 0;                  // the setter's argument
    std::vector<Reg> writes{};      // a setter's writes, in order
    int answer = 0;                 // a getter's answer
    Refusal refusal = Refusal::none;
    const char* text = "";
    std::optional<int> lightingAfter{};
};

// Low-light mode 0 on a single-sensor camera: the mode setter's registers 7, 11 and 13.
std::vector<Reg> Mode0(std::vector<Reg> more)
{
    std::vector<Reg> regs{{3, 7, 8}, {3, 11, 1}, {3, 13, 20}};
    regs.insert(regs.end(), more.begin(), more.end());
    return regs;
}

const Case kCases[] = {
    // Lighting.
    {"a frequency other than 50 or 60 is refused", {}, cpLIGHTING, Op::set, 55, {}, 0, Refusal::outOfRange,
     "lighting must be 50 or 60", 50},
    {"model 2000 has no coefficients: only the frequency is kept", {.model = 2000, .version = 50412}, cpLIGHTING,
     Op::set, 60, {}, 0, Refusal::none, "", 60},
    {"model 9680 has no coefficients: only the frequency is kept", {.model = 9680, .version = 62410}, cpLIGHTING,
     Op::set, 60, {}, 0, Refusal::none, "", 60},
    {"50 Hz on a 4700 of width 1280", {.registers = Mode0({{3, 37, 60 * 256 + 5}})}, cpLIGHTING, Op::set, 50,
     {{3, 37, 50 * 256 + 1}, {3, 4, 341}}},
    {"low-light mode 4 scales by the lighting factor",
     {.registers = {{3, 7, 1}, {3, 11, 1}, {3, 13, 20}, {3, 37, 60 * 256 + 20}}}, cpLIGHTING, Op::set, 50,
     {{3, 37, 50 * 256 + 20}, {3, 4, 682}}},
    {"a zero register 37 keeps a zero low byte", {.registers = Mode0({})}, cpLIGHTING, Op::set, 50,
     {{3, 37, 50 * 256}, {3, 4, 341}}},
    {"5830: register 88 from the black-white width, after register 4",
     {.model = 5830, .version = 52012, .sensorWidth = 1286, .bwWidth = 1280, .registers = {{3, 37, 60 * 256 + 5}}},
     cpLIGHTING, Op::set, 50, {{3, 37, 50 * 256 + 1}, {3, 4, 324}, {3, 37, 50 * 256 + 1}, {3, 88, 356}}},
    {"four sensors: each sensor's register 37 and exposure register in turn",
     {.model = 9460, .version = 62410, .registers = {{3, 241, 1}, {3, 242, 1}, {3, 243, 1}, {3, 244, 1}}},
     cpLIGHTING, Op::set, 50,
     {{3, 241, 12801}, {3, 5, 341}, {3, 242, 12801}, {3, 6, 341}, {3, 243, 12801}, {3, 7, 341}, {3, 244, 12801},
      {3, 8, 341}}},
    {"four sensors in low-light mode 4: each sensor's own factor",
     {.model = 9460, .version = 62410,
      .registers = {{3, 17, 1}, {3, 29, 1}, {3, 37, 20}, {3, 241, 60 * 256 + 10}, {3, 242, 60 * 256 + 20},
                    {3, 243, 60 * 256 + 30}, {3, 244, 60 * 256 + 40}}},
     cpLIGHTING, Op::set, 50,
     {{3, 241, 50 * 256 + 10}, {3, 5, 341}, {3, 242, 50 * 256 + 20}, {3, 6, 682}, {3, 243, 50 * 256 + 30},
      {3, 7, 1023}, {3, 244, 50 * 256 + 40}, {3, 8, 1364}}},
    {"6200 limits the exposure product afterwards",
     {.model = 6200, .sensorWidth = 1500, .registers = {{3, 7, 60}}}, cpLIGHTING, Op::set, 50,
     {{3, 37, 50 * 256}, {3, 4, 300}, {3, 7, 54}}},
    {"the frequency is the high byte of register 37", {.registers = {{3, 37, 60 * 256 + 20}}}, cpLIGHTING, Op::get,
     0, {}, 60},
    {"four sensors: the frequency of the selected sensor",
     {.model = 9460, .version = 62410, .sensor = 2, .registers = {{3, 243, 60 * 256}}}, cpLIGHTING, Op::get, 0, {},
     60},

    // Lighting factor.
    {"a factor of 0 is refused", {}, cpLIGHTING_FACTOR, Op::set, 0, {}, 0, Refusal::outOfRange, "1 <= x <= 80"},
    {"a factor of 81 is refused", {}, cpLIGHTING_FACTOR, Op::set, 81, {}, 0, Refusal::outOfRange, "1 <= x <= 80"},
    {"the factor goes into the low byte, then the lighting again",
     {.registers = Mode0({{3, 37, 50 * 256 + 5}})}, cpLIGHTING_FACTOR, Op::set, 10,
     {{3, 37, 50 * 256 + 10}, {3, 37, 50 * 256 + 1}, {3, 4, 341}}},
    {"no factor reads 0", {}, cpLIGHTING_FACTOR, Op::get, 0, {}, 0},
    {"any non-zero register reads 1", {.registers = {{3, 37, 256}}}, cpLIGHTING_FACTOR, Op::get, 0, {}, 1},

    // Low-light mode.
    {"5830: registers 7 and 90 must both match",
     {.model = 5830, .version = 52012, .registers = {{3, 7, 50}, {3, 90, 49}, {3, 11, 4}, {3, 89, 4}}},
     cpLOW_LIGHT_MODE, Op::get, 0, {}, 3},
    {"5830: mode 1", {.model = 5830, .version = 52012, .registers = {{3, 7, 20}, {3, 90, 20}, {3, 11, 4}, {3, 89, 2}}},
     cpLOW_LIGHT_MODE, Op::get, 0, {}, 1},
    {"5830 needs an identified camera", {.model = 5830, .version = 0}, cpLOW_LIGHT_MODE, Op::get, 0, {}, 0,
     Refusal::cameraUnknown, "type of camera is unknown"},
    {"single sensor: mode 2", {.registers = {{3, 7, 8}, {3, 11, 2}, {3, 13, 20}}}, cpLOW_LIGHT_MODE, Op::get, 0, {},
     2},
    {"four sensors: the selected sensor's registers",
     {.model = 9460, .version = 62410, .sensor = 1, .registers = {{3, 18, 50}, {3, 30, 4}, {3, 38, 5}}},
     cpLOW_LIGHT_MODE, Op::get, 0, {}, 5},

    // Quality and resolution.
    {"quality 0 is refused", {}, cpQUALITY, Op::set, 0, {}, 0, Refusal::outOfRange, "1 <= quality <= 21"},
    {"quality 22 is refused", {}, cpQUALITY, Op::set, 22, {}, 0, Refusal::outOfRange, "1 <= quality <= 21"},
    {"quality 21", {}, cpQUALITY, Op::set, 21, {{3, 107, 21}}},
    {"quality reads register 107", {.registers = {{3, 107, 7}}}, cpQUALITY, Op::get, 0, {}, 7},
    {"four sensors refuse resolution 2", {.model = 9460, .version = 62410}, cpRESOLUTION, Op::set, 2, {}, 0,
     Refusal::outOfRange, "resolution must be imFULL, imHALF or imZOOM"},
    {"a single sensor takes resolution 2 unexamined", {}, cpRESOLUTION, Op::set, 2, {{3, 108, 2}}},
    {"four sensors keep the resolution mode without a register", {.model = 9680, .version = 62410}, cpRESOLUTION,
     Op::set, imZOOM, {}},
    {"four sensors answer the resolution mode", {.model = 9680, .version = 62410, .fourSensorMode = imZOOM},
     cpRESOLUTION, Op::get, 0, {}, 3},
    {"a single sensor reads register 108", {.registers = {{3, 108, 1}}}, cpRESOLUTION, Op::get, 0, {}, 1},

    // Repeat settings.
    {"a repeat time-out of 3001 is refused", {}, cpREPEAT_TIMEOUT, Op::set, 3001, {}, 0, Refusal::outOfRange,
     "0 <= x <= 3000"},
    {"205 ms go in as 20 tens beside the packets", {.registers = {{3, 79, 2 * 4096 + 5}}}, cpREPEAT_TIMEOUT, Op::set,
     205, {{3, 79, 2 * 4096 + 20}}},
    {"the time-out reads in milliseconds", {.registers = {{3, 79, 2 * 4096 + 20}}}, cpREPEAT_TIMEOUT, Op::get, 0, {},
     200},
    {"six packets are refused", {}, cpREPEAT_PACKETS, Op::set, 6, {}, 0, Refusal::outOfRange, "0 <= x <= 5"},
    {"packets go into bits 12 to 15, bit 11 cleared", {.registers = {{3, 79, 0x0800 + 50}}}, cpREPEAT_PACKETS,
     Op::set, 3, {{3, 79, 3 * 4096 + 50}}},
    {"four sensors share register 96", {.model = 9460, .version = 62410}, cpREPEAT_TIMEOUT, Op::set, 200,
     {{3, 96, 20}}},
    {"packets read from the top bits", {.registers = {{3, 79, 3 * 4096 + 20}}}, cpREPEAT_PACKETS, Op::get, 0, {},
     3},

    // Sensor window.
    {"left 100 on a 1280 sensor: left 96, width 1184, lighting again",
     {.registers = Mode0({{3, 72, 1280}})}, cpSENSOR_LEFT, Op::set, 100,
     {{3, 70, 96}, {3, 72, 1184}, {3, 37, 50 * 256}, {3, 4, 363}}},
    {"left 961 is past 1280 - 320", {}, cpSENSOR_LEFT, Op::set, 961, {}, 0, Refusal::outOfRange,
     "left ordinate out of range"},
    {"left 960 leaves the smallest width", {.registers = Mode0({{3, 72, 1280}})}, cpSENSOR_LEFT, Op::set, 960,
     {{3, 70, 960}, {3, 72, 320}, {3, 37, 50 * 256}, {3, 4, 844}}},
    {"width 1000 at left 400: width 992 first, then left 288",
     {.sensorLeft = 400, .registers = Mode0({{3, 70, 400}})}, cpSENSOR_WIDTH, Op::set, 1000,
     {{3, 72, 992}, {3, 37, 50 * 256}, {3, 4, 415}, {3, 70, 288}}},
    {"width 319 is refused", {}, cpSENSOR_WIDTH, Op::set, 319, {}, 0, Refusal::outOfRange, "width out of range"},
    {"height 1140 on a 1140 sensor rounds down, not past the sensor",
     {.model = 2000, .sensorHeight = 1140}, cpSENSOR_HEIGHT, Op::set, 1140, {{3, 73, 1136}}},
    {"height 1020 goes to 1024 on the grid of 8", {}, cpSENSOR_HEIGHT, Op::set, 1020, {{3, 73, 1024}}},
    {"height 1012 goes to 1016 on the grid of 8", {}, cpSENSOR_HEIGHT, Op::set, 1012, {{3, 73, 1016}}},
    {"top 0 with height 1020: 1024 on the grid of 16", {.sensorHeight = 1020, .registers = {{3, 73, 1020}}},
     cpSENSOR_TOP, Op::set, 0, {{3, 71, 0}, {3, 73, 1024}}},
    {"top 0 with height 1012: 1008 on the grid of 16", {.sensorHeight = 1012, .registers = {{3, 73, 1012}}},
     cpSENSOR_TOP, Op::set, 0, {{3, 71, 0}, {3, 73, 1008}}},
    {"a stale cache does not leave the camera's left past the sensor",
     {.sensorLeft = 288, .registers = Mode0({{3, 70, 300}})}, cpSENSOR_WIDTH, Op::set, 1000,
     {{3, 72, 992}, {3, 37, 50 * 256}, {3, 4, 415}, {3, 70, 288}}},
    {"firmware 51616 reads the width from page 4", {.version = 51616, .registers = {{4, 4, 1287}}}, cpSENSOR_WIDTH,
     Op::get, 0, {}, 1280},
    {"firmware 51616 writes the width to page 4", {.model = 2000, .version = 51616}, cpSENSOR_WIDTH, Op::set, 1280,
     {{4, 4, 1287}}},
    {"firmware 51617 writes the width to register 72", {.model = 2000, .version = 51617}, cpSENSOR_WIDTH, Op::set,
     1280, {{3, 72, 1280}}},
    {"firmware 51617 reads the width from register 72", {.version = 51617, .registers = {{3, 72, 1024}}},
     cpSENSOR_WIDTH, Op::get, 0, {}, 1024},
    {"four sensors, half mode: left is twice register 216",
     {.model = 9680, .version = 62410, .fourSensorMode = imHALF, .registers = {{3, 216, 100}, {3, 217, 420}}},
     cpSENSOR_LEFT, Op::get, 0, {}, 200},
    {"four sensors, half mode: width from the right edge",
     {.model = 9680, .version = 62410, .fourSensorMode = imHALF, .registers = {{3, 216, 100}, {3, 217, 420}}},
     cpSENSOR_WIDTH, Op::get, 0, {}, 640},
    {"four sensors, half mode: the edge counts from the fitted left",
     {.model = 9680, .version = 62410, .fourSensorMode = imHALF, .sensorLeft = 200,
      .registers = {{3, 216, 100}, {3, 217, 420}}},
     cpSENSOR_WIDTH, Op::set, 640, {{3, 217, 416}, {3, 216, 96}}},
    {"four sensors, full mode: the bottom edge from the fitted top",
     {.model = 9460, .version = 62410, .sensorTop = 0, .registers = {{3, 214, 0}, {3, 215, 1200}}},
     cpSENSOR_HEIGHT, Op::set, 1200, {{3, 215, 1200}}},
    {"four sensors, full mode: top 101 goes to 102 and the height shrinks to stay inside",
     {.model = 9460, .version = 62410, .sensorHeight = 1200, .registers = {{3, 214, 0}, {3, 215, 1200}}},
     cpSENSOR_TOP, Op::set, 101, {{3, 214, 102}, {3, 215, 1190}}},

    {"four sensors, half mode: top is twice register 218",
     {.model = 9680, .version = 62410, .fourSensorMode = imHALF, .registers = {{3, 218, 50}}}, cpSENSOR_TOP,
     Op::get, 0, {}, 100},
    {"four sensors, full mode: height from the bottom edge less the top",
     {.model = 9460, .version = 62410, .registers = {{3, 214, 100}, {3, 215, 1100}}}, cpSENSOR_HEIGHT, Op::get, 0,
     {}, 1000},

    // Black-white window: the limits of model 4700 on every camera.
    {"black-white width 1600 on a 5830 is past 1280", {.model = 5830, .version = 52012}, cpBW_WIDTH, Op::set, 1600,
     {}, 0, Refusal::outOfRange, "width out of range"},
    {"black-white left 961 is refused with its own text", {.model = 5830, .version = 52012}, cpBW_LEFT, Op::set, 961,
     {}, 0, Refusal::outOfRange, "left balck-white ordinate out of range"},
    {"black-white top 0 with height 1020: 1024 on the grid of 16",
     {.model = 5830, .version = 52012, .bwHeight = 1020, .registers = {{3, 84, 1020}}}, cpBW_TOP, Op::set, 0,
     {{3, 82, 0}, {3, 84, 1024}}},
    {"black-white width 640: the lighting again with it, then the left on the grid",
     {.model = 5830, .version = 52012, .bwWidth = 1280, .registers = {{3, 81, 100}}}, cpBW_WIDTH, Op::set, 640,
     {{3, 83, 640}, {3, 37, 50 * 256}, {3, 4, 325}, {3, 37, 50 * 256 + 1}, {3, 88, 606}, {3, 81, 96}}},
    {"black-white height reads register 84", {.model = 5830, .version = 52012, .registers = {{3, 84, 960}}},
     cpBW_HEIGHT, Op::get, 0, {}, 960},

    // Image window.
    {"height at top 16: the bottom edge, then the top",
     {.registers = {{3, 73, 1024}, {3, 104, 16}}}, cpWINDOW_HEIGHT, Op::set, 480, {{3, 106, 496}, {3, 104, 16}}},
    {"top 33 goes to 34; the bottom edge counts from it",
     {.registers = {{3, 73, 1024}, {3, 104, 16}, {3, 106, 496}}}, cpWINDOW_TOP, Op::set, 33,
     {{3, 104, 34}, {3, 106, 514}}},
    {"top reads register 104", {.registers = {{3, 104, 16}}}, cpWINDOW_TOP, Op::get, 0, {}, 16},
    {"width 1000 at left 400: the right edge counts from the fitted left",
     {.registers = {{3, 72, 1280}, {3, 103, 400}}}, cpWINDOW_WIDTH, Op::set, 1000, {{3, 105, 1280}, {3, 103, 288}}},
    {"height of the whole 1944 sensor rounds down, not past it",
     {.model = 7300, .registers = {{3, 73, 1944}}}, cpWINDOW_HEIGHT, Op::set, 1944, {{3, 106, 1936}, {3, 104, 0}}},
    {"left writes the width even when the fit keeps it",
     {.registers = {{3, 72, 1280}, {3, 105, 640}}}, cpWINDOW_LEFT, Op::set, 64, {{3, 103, 64}, {3, 105, 704}}},
    {"left past the camera's sensor width is refused", {.registers = {{3, 72, 1280}}}, cpWINDOW_LEFT, Op::set, 961,
     {}, 0, Refusal::outOfRange, "left ordinate out of range"},
    {"height 239 is refused", {.registers = {{3, 73, 1024}}}, cpWINDOW_HEIGHT, Op::set, 239, {}, 0,
     Refusal::outOfRange, "height out of range"},
    {"width reads the right edge less the left", {.registers = {{3, 103, 64}, {3, 105, 704}}}, cpWINDOW_WIDTH,
     Op::get, 0, {}, 640},
    {"four sensors, half mode: the width adds the left unhalved",
     {.model = 9680, .version = 62410, .fourSensorMode = imHALF, .registers = {{3, 216, 100}}}, cpWINDOW_WIDTH,
     Op::set, 640, {{3, 217, 740}}},
    {"four sensors, half mode: width back",
     {.model = 9680, .version = 62410, .fourSensorMode = imHALF, .registers = {{3, 216, 100}, {3, 217, 740}}},
     cpWINDOW_WIDTH, Op::get, 0, {}, 640},
    {"four sensors, zoom mode: sensor 2's left is register 222",
     {.model = 9680, .version = 62410, .sensor = 2, .fourSensorMode = imZOOM, .registers = {{3, 222, 64}}},
     cpWINDOW_LEFT, Op::get, 0, {}, 64},
    {"four sensors, zoom mode: sensor 2's right edge is register 226",
     {.model = 9680, .version = 62410, .sensor = 2, .fourSensorMode = imZOOM,
      .registers = {{3, 222, 64}, {3, 226, 704}}},
     cpWINDOW_WIDTH, Op::get, 0, {}, 640},
    {"four sensors, zoom mode: sensor 1's height from registers 233 and 229",
     {.model = 9680, .version = 62410, .sensor = 1, .fourSensorMode = imZOOM,
      .registers = {{3, 229, 10}, {3, 233, 250}}},
     cpWINDOW_HEIGHT, Op::get, 0, {}, 240},
    {"four sensors, zoom mode: setting sensor 2's left",
     {.model = 9680, .version = 62410, .sensor = 2, .fourSensorMode = imZOOM}, cpWINDOW_LEFT, Op::set, 32,
     {{3, 222, 32}}},
    {"four sensors in an unknown mode: the getter refuses",
     {.model = 9680, .version = 62410, .fourSensorMode = 2}, cpWINDOW_LEFT, Op::get, 0, {}, 0,
     Refusal::parameterUnknown, "bad multisensor_resolution"},
    {"four sensors in an unknown mode: the setter writes nothing",
     {.model = 9680, .version = 62410, .fourSensorMode = 2}, cpWINDOW_WIDTH, Op::set, 640, {}},

    // Parameters without an accessor.
    {"the availability marker has no getter", {}, cpH264, Op::get, 0, {}, 0, Refusal::notSupported,
     "parameter is not supported"},
    {"the trailer flag has no setter", {}, cpSENSOR_TRAILER_FLAG, Op::set, 1, {}, 0, Refusal::notSupported,
     "parameter is not supported"},
};

// In the binary form every page selection is a write of register 127: the page goes before each access,
// also when it is already selected.
TEST(ParameterMachinery, PageBeforeEveryAccess)
{
    FakeCamera fake;
    fake.registers[3][79] = 500 / 10;
    ParamClient client(fake);
    client.Prepare({.textForm = false});
    SetParameter(client, cpREPEAT_PACKETS, 3);

    const auto page3 = std::string{'\x7F', '\x00', '\x03'};
    const auto packets = std::string{'\x4F', '\x30', '\x32'};  // register 79 := 3 x 4096 + 50
    ASSERT_EQ(fake.Names(), (std::vector<std::string>{"reg_set", "reg_sset", "reg_get", "reg_set", "reg_set"}));
    EXPECT_EQ(fake.log[0].content.substr(0, 3), page3);
    EXPECT_EQ(fake.log[1].content[0], '\x4F');
    EXPECT_EQ(fake.log[3].content.substr(0, 3), page3);
    EXPECT_EQ(fake.log[4].content.substr(0, 3), packets);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ParameterTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParameterTest, WritesAndAnswers)
{
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    FakeCamera fake;
    for (const Reg& r : c.given.registers)
        fake.registers[static_cast<unsigned>(r.page)][static_cast<unsigned>(r.reg)] = static_cast<uint16_t>(r.value);
    ParamClient client(fake);
    const Given& s = c.given;
    client.Prepare({.model = s.model, .version = s.version, .sensorIndex = s.sensor,
                    .multisensorResolution = s.fourSensorMode, .lighting = s.lighting, .sensorLeft = s.sensorLeft,
                    .sensorTop = s.sensorTop, .sensorWidth = s.sensorWidth, .sensorHeight = s.sensorHeight,
                    .bwWidth = s.bwWidth, .bwHeight = s.bwHeight});

    int answer = 0;
    const Outcome outcome = Attempt([&] {
        if (c.op == Op::get)
            answer = GetParameter(client, c.parameter);
        else
            SetParameter(client, c.parameter, c.value);
    });
    EXPECT_EQ(outcome.refusal, c.refusal) << outcome.text;
    EXPECT_EQ(outcome.text, c.text);

    std::vector<std::string> expected;
    for (const Reg& w : c.writes)
        expected.push_back(SetRegName(w.page, w.reg, w.value));
    EXPECT_EQ(WriteNames(fake), expected);
    if (c.op == Op::get && c.refusal == Refusal::none) {
        EXPECT_EQ(answer, c.answer);
    }
    if (c.lightingAfter) {
        EXPECT_EQ(client.Lighting(), *c.lightingAfter);
    }
}

// The checks the later accessors share: a coordinate plus its partner near the top of the int range must not
// wrap round into an accepted value, and a zero register has no logarithm to convert.
TEST(ParameterMachinery, SumsAreCheckedWithoutWrapping)
{
    const int v = std::numeric_limits<int>::max();
    const int partner = 1000;
    const Outcome outcome = Attempt([&] { RequireInRange(0, 1280, std::int64_t{v} + partner, "sum out of range"); });
    EXPECT_EQ(outcome.refusal, Refusal::outOfRange);
    EXPECT_EQ(outcome.text, "sum out of range");
}

TEST(ParameterMachinery, ZeroRegisterHasNoLogarithm)
{
    const Outcome outcome = Attempt([] { Log2OfRegister(0, "no level"); });
    EXPECT_EQ(outcome.refusal, Refusal::parameterUnknown);
    EXPECT_EQ(outcome.text, "no level");
    EXPECT_EQ(Log2OfRegister(4096, ""), 12.0L);
}

INSTANTIATE_TEST_SUITE_P(Parameters, ParameterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
