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

// A register address, given as a page and a register number within that page, together with its
// value. The same type presets the fake camera and spells out each expected write. In a write
// list, the order of entries is the order in which the writes must happen.
struct Reg {
    // The values stay int here. The preset loop casts them to 16 bits, so a preset lands as
    // written only if it lies in 0..65535. SetRegName receives the value as it stands.
    int page, reg, value;
};

// Chooses which call a row makes. get calls the getter and compares its answer. set calls the
// setter with Case::value, and its answer field is ignored.
enum class Op { get, set };

// The camera and client state a row starts from. The defaults describe a single-sensor model 4700
// at firmware 62000 with a 1280 by 1024 sensor and 50 Hz lighting. Rows change fields with
// designated initializers, which C++20 requires in declaration order. Reordering these members
// would therefore break rows such as {.version, .registers, .procVersion}.
struct Given {
    // The model number passed to Prepare. The rows show accessors branching on it. For example,
    // models 2000 and 9680 keep a new lighting frequency without writing any register.
    unsigned model = 4700;
    // The firmware version passed to Prepare. Row pairs such as 51616 against 51617 show the
    // boundary at which a parameter moves to another register or page. The same holds for 50411
    // against 50412.
    unsigned version = 62000;
    // It is zero-based: the row "the sensor counts from 1" prepares 2 and reads cpSENSOR as 3.
    // Four-sensor models use it to pick the per-sensor register, e.g. register 243 for sensor 2's
    // lighting.
    int sensor = 0;                 // sensor index
    // Passed as multisensorResolution. Only the four-sensor rows depend on it. Half, full and zoom
    // select different window and bandwidth registers. The value 2 is a mode the window getter
    // refuses and the window setter writes nothing for.
    int fourSensorMode = imFULL;
    // The client's cached lighting frequency. Setters that re-apply the lighting use it. The
    // lighting rows check the cache again afterwards through Case::lightingAfter.
    int lighting = 50;
    // The client's cached sensor window, kept apart from the registers. The "stale cache" row sets
    // the cached left to 288 while register 70 holds 300, showing which source the width setter
    // fits against.
    int sensorLeft = 0, sensorTop = 0, sensorWidth = 1280, sensorHeight = 1024;
    // The cached black-white window size, 0 by default. The 5830 lighting rows set the width to
    // 1280, and that fixes the extra write of register 88 (356 in those rows).
    int bwWidth = 0, bwHeight = 0;
    // Presets for the fake camera, applied in list order. A later entry for the same page and
    // register therefore replaces an earlier one. Registers not listed keep whatever the fresh
    // FakeCamera holds.
    std::vector<Reg> registers{};
    // The processor version, set only by the gamma getter rows. There 64106 yields a fixed answer
    // of 60, while 64107 on firmware 64001 computes gamma from point 32 in register 164.
    unsigned procVersion = 0;
    // Only the mini-camera rows set this. Without it, every mini-bit parameter is refused as not
    // supported, for both getting and setting.
    bool miniCamera = false;
};

// One row of kCases. Rows are written positionally from what onward, so these members must keep
// this order. Fields after the last one a row gives take the defaults below. A row that stops
// early therefore expects success, no writes and an answer of 0.
struct Case {
    // Printed by PrintTo and SCOPED_TRACE, since the generated test names carry only the row
    // index.
    const char* what;
    Given given;
    // The parameter table entry under test. GetParameter or SetParameter looks it up through the
    // client.
    CAMERA_PARAMETER parameter;
    Op op;
    // Ignored for getters. Refusal rows use it to probe the limits, such as 0 and 81 for the
    // lighting factor, whose range is 1 to 80.
    int value = 0;                  // the setter's argument
    // Compared as a whole, for getters and refusals too. There the empty default demands that the
    // call wrote nothing.
    std::vector<Reg> writes{};      // a setter's writes, in order
    // Compared only when a getter row expects no refusal. A refused getter's answer is never
    // checked.
    int answer = 0;                 // a getter's answer
    // The expected outcome category. none means the call must complete without being refused.
    Refusal refusal = Refusal::none;
    // The exact refusal text, compared character for character, so the table must copy the
    // client's wording exactly.
    const char* text = "";
    // Set only by the first lighting rows. When present, the client's cached lighting must equal
    // it after the call, whether the call was accepted or refused. For example, 55 is refused and
    // leaves 50.
    std::optional<int> lightingAfter{};
};

// Low-light mode 0 on a single-sensor camera: the mode setter's registers 7, 11 and 13.
std::vector<Reg> Mode0(std::vector<Reg> more)
{
    // The values the low-light mode setter writes for mode 0, as the "low-light mode 0" row shows:
    // 8, 1 and 20. Presetting them makes a single-sensor camera read as mode 0 when the lighting
    // setter checks the mode.
    std::vector<Reg> regs{{3, 7, 8}, {3, 11, 1}, {3, 13, 20}};
    // The extra presets come after the three mode registers. Because presets apply in order, an
    // extra entry for register 7, 11 or 13 would override the mode 0 value.
    regs.insert(regs.end(), more.begin(), more.end());
    return regs;
}

// Every row drives the same test body. Refusal rows leave the writes empty, so they also prove
// nothing reached the camera. Writes are listed in the exact order the client must make them,
// repeats included, e.g. register 37 twice in the 5830 lighting rows. Worked example, "205 ms go
// in as 20 tens": register 79 holds 2 × 4096 + 5. Setting 205 keeps the packet count 2 in the top
// bits and replaces the low part with 205 / 10 = 20, truncated, giving 2 × 4096 + 20.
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

    // Image adjustments.
    {"sharpness 30 is not a step", {}, cpSHARPNESS, Op::set, 30, {}, 0, Refusal::outOfRange, "value is incorrect"},
    {"sharpness 50 on firmware 50411: the old code on page 2", {.version = 50411}, cpSHARPNESS, Op::set, 50,
     {{2, 15, 85}}},
    {"sharpness 50 on firmware 50412: the step's index on page 3", {.version = 50412}, cpSHARPNESS, Op::set, 50,
     {{3, 15, 3}}},
    {"sharpness reads back through the old code", {.version = 50411, .registers = {{2, 15, 108}}}, cpSHARPNESS,
     Op::get, 0, {}, 125},
    {"a sharpness index past the steps", {.registers = {{3, 15, 7}}}, cpSHARPNESS, Op::get, 0, {}, 0,
     Refusal::parameterUnknown, "unknown"},
    {"four sensors: sharpness of sensor 2 in register 43", {.model = 9460, .version = 62410, .sensor = 2},
     cpSHARPNESS, Op::set, 100, {{3, 43, 5}}},
    {"brightness -99", {}, cpBRIGHTNESS, Op::set, -99, {{3, 2, 1}}},
    {"brightness -100 is refused", {}, cpBRIGHTNESS, Op::set, -100, {}, 0, Refusal::outOfRange, "value is incorrect"},
    {"brightness 100 is refused", {}, cpBRIGHTNESS, Op::set, 100, {}, 0, Refusal::outOfRange, "value is incorrect"},
    {"four sensors: brightness of sensor 1 in register 133", {.model = 9680, .version = 62410, .sensor = 1},
     cpBRIGHTNESS, Op::set, 0, {{3, 133, 100}}},
    {"brightness reads the register less 100", {.registers = {{3, 2, 150}}}, cpBRIGHTNESS, Op::get, 0, {}, 50},
    {"saturation 5 is refused", {}, cpSATURATION, Op::set, 5, {}, 0, Refusal::outOfRange, "value is incorrect"},
    {"saturation on firmware 50412: register 16", {.version = 50412}, cpSATURATION, Op::set, 2, {{3, 16, 2}}},
    {"saturation on firmware 50411: page 1, plus 112", {.version = 50411}, cpSATURATION, Op::set, 2, {{1, 2, 114}}},
    {"saturation on firmware 50411 reads page 1", {.version = 50411, .registers = {{1, 2, 113}}}, cpSATURATION,
     Op::get, 0, {}, 1},
    {"four sensors: saturation of sensor 3 in register 48", {.model = 9465, .version = 62410, .sensor = 3},
     cpSATURATION, Op::set, 4, {{3, 48, 4}}},
    {"blue -10", {}, cpBLUE, Op::set, -10, {{3, 69, 118}}},
    {"blue 11 is refused", {}, cpBLUE, Op::set, 11, {}, 0, Refusal::outOfRange, "value is incorrect"},
    {"four sensors: red of sensor 1 in register 78", {.model = 9460, .version = 62410, .sensor = 1}, cpRED, Op::set,
     10, {{3, 78, 138}}},
    {"red reads the register less 128", {.registers = {{3, 68, 120}}}, cpRED, Op::get, 0, {}, -8},
    {"register 38 mode 4 is refused", {}, cpREG38_MODE, Op::set, 4, {}, 0, Refusal::outOfRange, "value is incorrect"},
    {"four sensors: register 38 mode in register 53", {.model = 9460, .version = 62410}, cpREG38_MODE, Op::set, 3,
     {{3, 53, 3}}},

    // Gamma: eleven points from 224 down to 0, then the load register.
    {"gamma 100", {}, cpGAMMA, Op::set, 100,
     {{3, 170, 255}, {3, 169, 217}, {3, 168, 179}, {3, 167, 142}, {3, 166, 104}, {3, 165, 66}, {3, 164, 28},
      {3, 163, 14}, {3, 162, 7}, {3, 161, 4}, {3, 160, 0}, {3, 159, 1}}},
    {"gamma 50", {}, cpGAMMA, Op::set, 50,
     {{3, 170, 255}, {3, 169, 235}, {3, 168, 214}, {3, 167, 190}, {3, 166, 163}, {3, 165, 130}, {3, 164, 85},
      {3, 163, 43}, {3, 162, 21}, {3, 161, 11}, {3, 160, 0}, {3, 159, 1}}},
    // The points below 32 follow the unrounded point 32 (239.23 for gamma 3, worked by hand from the curve).
    {"gamma 3", {}, cpGAMMA, Op::set, 3,
     {{3, 170, 255}, {3, 169, 254}, {3, 168, 252}, {3, 167, 251}, {3, 166, 248}, {3, 165, 245}, {3, 164, 239},
      {3, 163, 120}, {3, 162, 60}, {3, 161, 30}, {3, 160, 0}, {3, 159, 1}}},
    {"gamma 0 is refused", {}, cpGAMMA, Op::set, 0, {}, 0, Refusal::outOfRange, "gamma value is out of range [1,100]"},
    {"gamma 101 is refused", {}, cpGAMMA, Op::set, 101, {}, 0, Refusal::outOfRange,
     "gamma value is out of range [1,100]"},
    {"four sensors: the curve on page 6", {.model = 9460, .version = 64001}, cpGAMMA, Op::set, 100,
     {{6, 115, 255}, {6, 114, 217}, {6, 113, 179}, {6, 112, 142}, {6, 111, 104}, {6, 110, 66}, {6, 109, 28},
      {6, 108, 14}, {6, 107, 7}, {6, 106, 4}, {6, 105, 0}, {6, 104, 1}}},
    {"gamma on firmware 64000 answers 60", {.version = 64000, .registers = {{3, 164, 28}}, .procVersion = 64107},
     cpGAMMA, Op::get, 0, {}, 60},
    {"gamma on processor 64106 answers 60", {.version = 64001, .registers = {{3, 164, 28}}, .procVersion = 64106},
     cpGAMMA, Op::get, 0, {}, 60},
    {"gamma from point 32 = 28", {.version = 64001, .registers = {{3, 164, 28}}, .procVersion = 64107}, cpGAMMA,
     Op::get, 0, {}, 101},
    {"gamma from point 32 = 255", {.version = 64001, .registers = {{3, 164, 255}}, .procVersion = 64107}, cpGAMMA,
     Op::get, 0, {}, 0},
    {"gamma from a zero point 32 has no value", {.version = 64001, .procVersion = 64107}, cpGAMMA, Op::get, 0, {}, 0,
     Refusal::parameterUnknown, "unknown"},
    {"four sensors: gamma from page 6 register 109",
     {.model = 9680, .version = 64001, .registers = {{6, 109, 85}}, .procVersion = 64107}, cpGAMMA, Op::get, 0, {},
     50},

    // Exposure.
    {"auto exposure on sets bits 0 and 3", {.registers = {{3, 1, 0x30}}}, cpAUTO_EXPOSITION, Op::set, 2,
     {{3, 1, 0x39}}},
    {"auto exposure off clears bits 0 and 3", {.registers = {{3, 1, 0xFF}}}, cpAUTO_EXPOSITION, Op::set, 0,
     {{3, 1, 0xF6}}},
    {"four sensors: auto exposure on is 15", {.model = 9460, .version = 62410, .sensor = 2}, cpAUTO_EXPOSITION,
     Op::set, 1, {{3, 3, 15}}},
    {"four sensors: auto exposure off is 6", {.model = 9460, .version = 62410}, cpAUTO_EXPOSITION, Op::set, 0,
     {{3, 1, 6}}},
    {"auto exposure reads bit 0", {.registers = {{3, 1, 9}}}, cpAUTO_EXPOSITION, Op::get, 0, {}, 1},
    {"four sensors: auto exposure other than 6 or 15",
     {.model = 9460, .version = 62410, .registers = {{3, 1, 7}}}, cpAUTO_EXPOSITION, Op::get, 0, {}, 0,
     Refusal::parameterUnknown, "cpAUTO_EXPOSITION is unknown"},
    {"exposure mode 0 is written as 1", {}, cpEXPOSURE_MODE, Op::set, 0, {{3, 78, 1}}},
    {"exposure mode 3 is refused", {}, cpEXPOSURE_MODE, Op::set, 3, {}, 0, Refusal::outOfRange,
     "0 <= cpEXPOSURE_MODE <= 2"},
    {"exposure mode reads register 78 AND 3", {.registers = {{3, 78, 1}}}, cpEXPOSURE_MODE, Op::get, 0, {}, 1},
    {"exposure mode 3 has no meaning", {.registers = {{3, 78, 7}}}, cpEXPOSURE_MODE, Op::get, 0, {}, 0,
     Refusal::parameterUnknown, "unknown"},
    {"exposure left 0 with a width past the 4700's 1280", {.registers = {{3, 76, 1300}}}, cpEXPOSURE_WINDOW_LEFT,
     Op::set, 0, {}, 0, Refusal::outOfRange, "0 <= cpEXPOSURE_WINDOW_LEFT <= max_width - cpEXPOSURE_WINDOW_WIDTH"},
    {"exposure left near the top of int does not wrap round", {.registers = {{3, 76, 1}}}, cpEXPOSURE_WINDOW_LEFT,
     Op::set, 2147483647, {}, 0, Refusal::outOfRange,
     "0 <= cpEXPOSURE_WINDOW_LEFT <= max_width - cpEXPOSURE_WINDOW_WIDTH"},
    {"exposure width up to the sensor", {.registers = {{3, 74, 100}}}, cpEXPOSURE_WINDOW_WIDTH, Op::set, 1180,
     {{3, 76, 1180}}},
    {"exposure width one past the sensor", {.registers = {{3, 74, 100}}}, cpEXPOSURE_WINDOW_WIDTH, Op::set, 1181, {},
     0, Refusal::outOfRange, "0 <= cpEXPOSURE_WINDOW_WIDTH <= max_width - cpEXPOSURE_WINDOW_LEFT"},
    {"exposure top on a 7300 of height 1944", {.model = 7300, .registers = {{3, 77, 1000}}}, cpEXPOSURE_WINDOW_TOP,
     Op::set, 944, {{3, 75, 944}}},
    {"exposure top -1 is refused", {}, cpEXPOSURE_WINDOW_TOP, Op::set, -1, {}, 0, Refusal::outOfRange,
     "0 <= cpEXPOSURE_WINDOW_TOP <= max_height - cpEXPOSURE_WINDOW_HEIGHT"},
    {"exposure height past the 4700's 1024", {.registers = {{3, 75, 24}}}, cpEXPOSURE_WINDOW_HEIGHT, Op::set, 1001,
     {}, 0, Refusal::outOfRange, "0 <= cpEXPOSURE_WINDOW_HEIGHT <= max_height - cpEXPOSURE_WINDOW_TOP"},
    {"exposure height reads register 77", {.registers = {{3, 77, 480}}}, cpEXPOSURE_WINDOW_HEIGHT, Op::get, 0, {},
     480},

    // Roll.
    {"roll 90 on firmware 52000 is refused", {.version = 52000}, cpROLL, Op::set, 90, {}, 0, Refusal::outOfRange,
     "roll must be 0 or 180"},
    {"four sensors: roll 90 sets sensor 1's bit", {.model = 9460, .version = 62410, .sensor = 1,
                                                   .registers = {{3, 236, 0x01}}},
     cpROLL, Op::set, 90, {{3, 236, 0x03}, {3, 86, 1}}},
    {"four sensors: roll 0 clears the bit and keeps the low byte",
     {.model = 9460, .version = 62410, .sensor = 1, .registers = {{3, 236, 0x103}}}, cpROLL, Op::set, 0,
     {{3, 236, 0x01}, {3, 86, 1}}},
    {"6200 at 51700, processor 50614: the sensor is turned too",
     {.model = 6200, .version = 51700, .registers = {{3, 123, 51700}, {3, 120, 50614}}}, cpROLL, Op::set, 180,
     {{3, 17, 1}, {1, 1, 0}, {4, 30, 32832}, {4, 5, 35}, {2, 24, 16}, {4, 32, 53509}}},
    {"6200 at 51700, processor 50613: only the word",
     {.model = 6200, .version = 51700, .registers = {{3, 17, 1}, {3, 123, 51700}, {3, 120, 50613}}}, cpROLL,
     Op::set, 0, {{3, 17, 0}, {1, 1, 6}, {4, 32, 4357}}},
    {"5800 at 51000: the plain word", {.model = 5800, .version = 51000}, cpROLL, Op::set, 180,
     {{3, 17, 1}, {1, 1, 0}, {4, 32, 49152}}},
    {"firmware 51719 sets bit 0 only", {.version = 51719, .registers = {{3, 17, 0x10}}}, cpROLL, Op::set, 180,
     {{3, 17, 0x11}}},
    {"old firmware, model 2000: the word of its sensor", {.model = 2000, .version = 50411}, cpROLL, Op::set, 180,
     {{4, 32, 53509}, {1, 1, 0}}},
    {"old firmware, model 4700: the plain word", {.version = 50411}, cpROLL, Op::set, 0, {{4, 32, 1}, {1, 1, 6}}},
    {"old firmware roll 90 is refused", {.version = 50411}, cpROLL, Op::set, 90, {}, 0, Refusal::outOfRange,
     "roll must be 0 or 180"},
    {"4700, old firmware: (1, 6) is 0", {.version = 50000, .registers = {{4, 32, 1}, {1, 1, 6}}}, cpROLL, Op::get, 0,
     {}, 0},
    {"6200, old firmware: (53509, 0) is 180", {.model = 6200, .version = 50000, .registers = {{4, 32, 53509}}},
     cpROLL, Op::get, 0, {}, 180},
    {"5800, old firmware: (4357, 6) has no meaning",
     {.model = 5800, .version = 50000, .registers = {{4, 32, 4357}, {1, 1, 6}}}, cpROLL, Op::get, 0, {}, 0,
     Refusal::parameterUnknown, "roll unknown"},
    {"newer firmware: bit 0 of register 17", {.version = 52000, .registers = {{3, 17, 3}}}, cpROLL, Op::get, 0, {},
     180},
    {"four sensors: sensor 3's bit", {.model = 9685, .version = 62410, .sensor = 3, .registers = {{3, 236, 8}}},
     cpROLL, Op::get, 0, {}, 180},

    // Automatic iris.
    {"iris on writes 7 whatever the register held", {.registers = {{3, 81, 0x55}}}, cpIRIS_ENABLED, Op::set, 5,
     {{3, 81, 7}}},
    {"iris enabled reads register 81 AND 3", {.registers = {{3, 81, 7}}}, cpIRIS_ENABLED, Op::get, 0, {}, 3},
    {"four sensors have no iris, whatever the argument", {.model = 9460, .version = 62410}, cpIRIS_SPEED, Op::set, 0,
     {}, 0, Refusal::notSupported, "parameter is not supported"},
    {"four sensors have no iris gain to read", {.model = 9685, .version = 62410}, cpIRIS_GAIN, Op::get, 0, {}, 0,
     Refusal::notSupported, "parameter is not supported"},
    {"iris speed 0 is refused", {}, cpIRIS_SPEED, Op::set, 0, {}, 0, Refusal::outOfRange, "must be: 1 <= x <= 255"},
    {"iris speed 255", {}, cpIRIS_SPEED, Op::set, 255, {{3, 84, 255}}},
    {"iris gain 7 is refused", {}, cpIRIS_GAIN, Op::set, 7, {}, 0, Refusal::outOfRange, "must be: 8 <= x <= 255"},
    {"iris gain 8", {}, cpIRIS_GAIN, Op::set, 8, {{3, 83, 8}}},
    {"f-stops 15 are limited to 255", {}, cpIRIS_REPOSITION_F_STOPS, Op::set, 15, {{3, 96, 255}}},
    {"f-stops from 255", {.registers = {{3, 96, 255}}}, cpIRIS_REPOSITION_F_STOPS, Op::get, 0, {}, 15},
    {"f-stops from 1", {.registers = {{3, 96, 1}}}, cpIRIS_REPOSITION_F_STOPS, Op::get, 0, {}, 0},
    {"f-stops from 0 have no value", {}, cpIRIS_REPOSITION_F_STOPS, Op::get, 0, {}, 0, Refusal::parameterUnknown,
     ""},
    {"minimum f-stops 16 are refused", {}, cpIRIS_REPOSITION_F_STOPS_MIN, Op::set, 16, {}, 0, Refusal::outOfRange,
     "must be: 1 <= x <= 15"},
    {"minimum f-stops 1 in register 97", {}, cpIRIS_REPOSITION_F_STOPS_MIN, Op::set, 1, {{3, 97, 2}}},
    {"period 900 on a 4700", {}, cpIRIS_REPOSITION_PERIOD, Op::set, 900, {{3, 99, 64800}}},
    {"period 900 on a 5800", {.model = 5800}, cpIRIS_REPOSITION_PERIOD, Op::set, 900, {{3, 99, 54000}}},
    {"period back on a 4700", {.registers = {{3, 99, 64800}}}, cpIRIS_REPOSITION_PERIOD, Op::get, 0, {}, 900},
    {"period back on a 5800", {.model = 5800, .registers = {{3, 99, 54000}}}, cpIRIS_REPOSITION_PERIOD, Op::get, 0,
     {}, 900},
    {"period 901 is refused", {}, cpIRIS_REPOSITION_PERIOD, Op::set, 901, {}, 0, Refusal::outOfRange,
     "must be: 0 <= x <= 900"},
    {"stable period 900 on a 6205", {.model = 6205}, cpIRIS_REPOSITION_STABLE_PERIOD, Op::set, 900,
     {{3, 101, 64800}}},

    // Low-light mode: the register matrices of both model families, then the lighting again.
    {"low-light mode 3 is refused", {}, cpLOW_LIGHT_MODE, Op::set, 3, {}, 0, Refusal::outOfRange,
     "LowLightMode input value is not valid"},
    {"low-light mode 0", {.model = 2000}, cpLOW_LIGHT_MODE, Op::set, 0, {{3, 7, 8}, {3, 11, 1}, {3, 13, 20}}},
    {"low-light mode 1", {.model = 2000}, cpLOW_LIGHT_MODE, Op::set, 1, {{3, 7, 20}, {3, 11, 4}, {3, 13, 5}}},
    {"low-light mode 2", {.model = 2000}, cpLOW_LIGHT_MODE, Op::set, 2, {{3, 7, 8}, {3, 11, 2}, {3, 13, 20}}},
    {"low-light mode 4", {.model = 2000}, cpLOW_LIGHT_MODE, Op::set, 4, {{3, 7, 1}, {3, 11, 1}, {3, 13, 20}}},
    {"low-light mode 5", {.model = 2000}, cpLOW_LIGHT_MODE, Op::set, 5, {{3, 7, 50}, {3, 11, 4}, {3, 13, 5}}},
    {"7300: mode 2 writes 12 into register 13, then the lighting",
     {.model = 7300, .sensorWidth = 2592}, cpLOW_LIGHT_MODE, Op::set, 2,
     {{3, 7, 8}, {3, 11, 2}, {3, 13, 12}, {3, 37, 50 * 256}, {3, 4, 210}}},
    {"7300: mode 2 reads back as 2", {.model = 7300, .registers = {{3, 7, 8}, {3, 11, 2}, {3, 13, 12}}},
     cpLOW_LIGHT_MODE, Op::get, 0, {}, 2},
    {"4700: the 7300's form of mode 2 is no mode", {.registers = {{3, 7, 8}, {3, 11, 2}, {3, 13, 12}}},
     cpLOW_LIGHT_MODE, Op::get, 0, {}, 3},
    {"four sensors: sensor 2's registers", {.model = 9680, .version = 62410, .sensor = 2}, cpLOW_LIGHT_MODE,
     Op::set, 5, {{3, 19, 50}, {3, 31, 4}, {3, 39, 5}}},
    // The lighting's second entry finds register 37 no longer 0, so its low byte becomes 1.
    {"5830: mode 0", {.model = 5830, .version = 61613, .sensorWidth = 1286, .bwWidth = 1280,
                       .registers = {{3, 85, 64}}},
     cpLOW_LIGHT_MODE, Op::set, 0,
     {{3, 7, 8}, {3, 90, 8}, {3, 11, 1}, {3, 89, 1}, {3, 37, 12800}, {3, 4, 324}, {3, 37, 12801}, {3, 88, 356}}},
    {"5830: mode 2", {.model = 5830, .version = 61613, .sensorWidth = 1286, .bwWidth = 1280,
                       .registers = {{3, 85, 64}}},
     cpLOW_LIGHT_MODE, Op::set, 2,
     {{3, 7, 8}, {3, 90, 8}, {3, 11, 4}, {3, 89, 2}, {3, 37, 12800}, {3, 4, 324}, {3, 37, 12801}, {3, 88, 356}}},
    {"5830: mode 4", {.model = 5830, .version = 61613, .sensorWidth = 1286, .bwWidth = 1280,
                       .registers = {{3, 85, 64}, {3, 37, 50 * 256 + 10}}},
     cpLOW_LIGHT_MODE, Op::set, 4,
     {{3, 7, 1}, {3, 90, 1}, {3, 11, 1}, {3, 89, 1}, {3, 37, 12810}, {3, 4, 324}, {3, 37, 12810}, {3, 88, 356}}},
    {"5830: mode 5", {.model = 5830, .version = 61613, .sensorWidth = 1286, .bwWidth = 1280,
                       .registers = {{3, 85, 64}}},
     cpLOW_LIGHT_MODE, Op::set, 5,
     {{3, 7, 50}, {3, 90, 50}, {3, 11, 4}, {3, 89, 4}, {3, 37, 12800}, {3, 4, 324}, {3, 37, 12801}, {3, 88, 356}}},
    {"5830: mode 1 lowers a night trigger of 18 to 17",
     {.model = 5830, .version = 61613, .sensorWidth = 1286, .bwWidth = 1280, .registers = {{3, 85, 4096}}},
     cpLOW_LIGHT_MODE, Op::set, 1,
     {{3, 7, 20}, {3, 90, 20}, {3, 11, 4}, {3, 89, 2}, {3, 85, 2896}, {3, 37, 12800}, {3, 4, 324}, {3, 37, 12801},
      {3, 88, 356}}},
    {"5830: a zero night trigger is below every limit",
     {.model = 5830, .version = 61613, .sensorWidth = 1286, .bwWidth = 1280}, cpLOW_LIGHT_MODE, Op::set, 1,
     {{3, 7, 20}, {3, 90, 20}, {3, 11, 4}, {3, 89, 2}, {3, 37, 12800}, {3, 4, 324}, {3, 37, 12801}, {3, 88, 356}}},

    // Day/night.
    {"5830: day/night mode 1 is 512", {.model = 5830, .version = 61613}, cpDAY_NIGHT_MODE, Op::set, 1,
     {{3, 80, 512}}},
    {"5830: day/night mode 2 is 768", {.model = 5835, .version = 61613}, cpDAY_NIGHT_MODE, Op::set, 2,
     {{3, 80, 768}}},
    {"day/night mode 2 into register 64", {}, cpDAY_NIGHT_MODE, Op::set, 2, {{3, 64, 2}}},
    {"day/night mode 3 is refused", {}, cpDAY_NIGHT_MODE, Op::set, 3, {}, 0, Refusal::outOfRange,
     "must be: 0 <= x <= 2"},
    {"four sensors have no day/night, whatever the argument", {.model = 9460, .version = 62410}, cpDAY_NIGHT_MODE,
     Op::set, 3, {}, 0, Refusal::notSupported, "parameter is not supported"},
    {"5830: 512 reads as 1", {.model = 5830, .version = 61613, .registers = {{3, 80, 512}}}, cpDAY_NIGHT_MODE,
     Op::get, 0, {}, 1},
    {"5830: 1536 reads as 1", {.model = 5830, .version = 61613, .registers = {{3, 80, 1536}}}, cpDAY_NIGHT_MODE,
     Op::get, 0, {}, 1},
    {"5830: 771 reads as 2", {.model = 5830, .version = 61613, .registers = {{3, 80, 771}}}, cpDAY_NIGHT_MODE,
     Op::get, 0, {}, 2},
    {"5830: 3 reads as 0", {.model = 5830, .version = 61613, .registers = {{3, 80, 3}}}, cpDAY_NIGHT_MODE, Op::get, 0,
     {}, 0},
    {"5830: 256 has no meaning", {.model = 5830, .version = 61613, .registers = {{3, 80, 256}}}, cpDAY_NIGHT_MODE,
     Op::get, 0, {}, 0, Refusal::parameterUnknown, "unknown"},
    {"5830 in low-light mode 0: night trigger 18 is 4096",
     {.model = 5830, .version = 61613, .registers = {{3, 7, 8}, {3, 90, 8}, {3, 11, 1}, {3, 89, 1}}},
     cpDAY_NIGHT_TRIGGER_NIGHT, Op::set, 18, {{3, 85, 4096}}},
    {"5830 in low-light mode 2: night trigger 18 is held at 14",
     {.model = 5830, .version = 61613, .registers = {{3, 7, 8}, {3, 90, 8}, {3, 11, 4}, {3, 89, 2}}},
     cpDAY_NIGHT_TRIGGER_NIGHT, Op::set, 18, {{3, 85, 1024}}},
    {"5830: night trigger 19 is refused", {.model = 5830, .version = 61613}, cpDAY_NIGHT_TRIGGER_NIGHT, Op::set, 19,
     {}, 0, Refusal::outOfRange, "must be: 0 <= x <= 18"},
    {"four sensors have no night trigger", {.model = 9465, .version = 62410}, cpDAY_NIGHT_TRIGGER_NIGHT, Op::set, 100,
     {}, 0, Refusal::notSupported, "parameter is not supported"},
    {"night trigger 63 is refused", {}, cpDAY_NIGHT_TRIGGER_NIGHT, Op::set, 63, {}, 0, Refusal::outOfRange,
     "must be: 64 <= x <= 512"},
    {"night trigger 512 into register 62", {}, cpDAY_NIGHT_TRIGGER_NIGHT, Op::set, 512, {{3, 62, 512}}},
    {"5830: 2896 reads as night trigger 17", {.model = 5830, .version = 61613, .registers = {{3, 85, 2896}}},
     cpDAY_NIGHT_TRIGGER_NIGHT, Op::get, 0, {}, 17},
    {"5830: a zero night trigger has no value", {.model = 5830, .version = 61613}, cpDAY_NIGHT_TRIGGER_NIGHT, Op::get,
     0, {}, 0, Refusal::parameterUnknown, "unknown"},
    {"the night trigger reads the register its setter writes", {.registers = {{3, 62, 300}, {3, 85, 2896}}},
     cpDAY_NIGHT_TRIGGER_NIGHT, Op::get, 0, {}, 300},
    {"5830: day trigger 6 is 64", {.model = 5830, .version = 61613}, cpDAY_NIGHT_TRIGGER_DAY, Op::set, 6,
     {{3, 96, 64}}},
    {"5830: day trigger 7 is refused", {.model = 5830, .version = 61613}, cpDAY_NIGHT_TRIGGER_DAY, Op::set, 7, {}, 0,
     Refusal::outOfRange, "must be: 0 <= x <= 6"},
    {"day trigger 0 is refused", {}, cpDAY_NIGHT_TRIGGER_DAY, Op::set, 0, {}, 0, Refusal::outOfRange,
     "must be: 1 <= x <= 4"},
    {"day trigger 4 into register 63", {}, cpDAY_NIGHT_TRIGGER_DAY, Op::set, 4, {{3, 63, 4}}},
    {"5830: 64 reads as day trigger 6", {.model = 5830, .version = 61613, .registers = {{3, 96, 64}}},
     cpDAY_NIGHT_TRIGGER_DAY, Op::get, 0, {}, 6},
    {"the day trigger reads the register its setter writes", {.registers = {{3, 63, 3}, {3, 96, 64}}},
     cpDAY_NIGHT_TRIGGER_DAY, Op::get, 0, {}, 3},

    // Motion detection: the zone size keeps the detail within its square.
    {"zone 3 while the detail is 12: the detail becomes 9 first",
     {.registers = {{3, 109, 12 << 8}, {3, 110, 0x0420}}}, cpMD_ZONE_SIZE, Op::set, 3,
     {{3, 109, 9 << 8}, {3, 110, 0x0320}}},
    {"zone 4 while the detail is 12: the detail stays",
     {.registers = {{3, 109, 12 << 8}, {3, 110, 0xF520}}}, cpMD_ZONE_SIZE, Op::set, 4, {{3, 110, 0xF420}}},
    {"zone 16 is refused", {}, cpMD_ZONE_SIZE, Op::set, 16, {}, 0, Refusal::outOfRange, "1 <= x <= 15"},
    {"detail 17 past a zone of 4", {.registers = {{3, 110, 0x0400}}}, cpMD_DETAIL, Op::set, 17, {}, 0,
     Refusal::outOfRange, "0 <= cpMD_DETAIL <= cpMD_ZONE_SIZE * cpMD_ZONE_SIZE"},
    {"detail -1", {.registers = {{3, 110, 0x0400}}}, cpMD_DETAIL, Op::set, -1, {}, 0, Refusal::outOfRange,
     "0 <= cpMD_DETAIL <= cpMD_ZONE_SIZE * cpMD_ZONE_SIZE"},
    {"detail 16 into bits 8 to 15", {.registers = {{3, 109, 0x0003}, {3, 110, 0x0400}}}, cpMD_DETAIL, Op::set, 16,
     {{3, 109, 0x1003}}},
    {"four sensors, sensor 1: detail in page 6 register 57",
     {.model = 9460, .version = 62410, .sensor = 1, .registers = {{6, 61, 0x0400}, {6, 57, 0x0001}}}, cpMD_DETAIL,
     Op::set, 16, {{6, 57, 0x1001}}},
    {"four sensors, sensor 1: detail from page 6 register 57",
     {.model = 9460, .version = 62410, .sensor = 1, .registers = {{6, 57, 0x0901}}}, cpMD_DETAIL, Op::get, 0, {}, 9},
    {"enabled into bit 0", {.registers = {{3, 109, 0x0C02}}}, cpMD_ENABLED, Op::set, 1, {{3, 109, 0x0C03}}},
    {"enabled 2 is refused", {}, cpMD_ENABLED, Op::set, 2, {}, 0, Refusal::outOfRange, "must be 0 or 1"},
    {"enabled reads bit 0", {.registers = {{3, 109, 0x0C03}}}, cpMD_ENABLED, Op::get, 0, {}, 1},
    {"device cleared", {.registers = {{3, 109, 0x0C03}}}, cpMD_DEVICE, Op::set, 0, {{3, 109, 0x0C01}}},
    {"device -1 is refused", {}, cpMD_DEVICE, Op::set, -1, {}, 0, Refusal::outOfRange, "must be 0 or 1"},
    {"device answers 2, not 1", {.registers = {{3, 109, 0x0002}}}, cpMD_DEVICE, Op::get, 0, {}, 2},
    {"level 0 is refused", {}, cpMD_LEVEL_THRESH, Op::set, 0, {}, 0, Refusal::outOfRange, "1 <= x <= 255"},
    {"level 256 is refused", {}, cpMD_LEVEL_THRESH, Op::set, 256, {}, 0, Refusal::outOfRange, "1 <= x <= 255"},
    {"level into the low byte", {.registers = {{3, 111, 0x4020}}}, cpMD_LEVEL_THRESH, Op::set, 255,
     {{3, 111, 0x40FF}}},
    {"top sensitivity 0 is taken", {.registers = {{3, 111, 0x4020}}}, cpMD_TOP_SENSITIVITY, Op::set, 0,
     {{3, 111, 0x0020}}},
    {"top sensitivity 65 is refused", {}, cpMD_TOP_SENSITIVITY, Op::set, 65, {}, 0, Refusal::outOfRange,
     "0 <= x <= 64"},
    {"top sensitivity from the high byte", {.registers = {{3, 111, 0x4020}}}, cpMD_TOP_SENSITIVITY, Op::get, 0, {},
     64},
    {"count sensitivity 65 is refused", {}, cpMD_COUNT_SENSITIVITY, Op::set, 65, {}, 0, Refusal::outOfRange,
     "1 <= x <= 64"},
    {"count sensitivity keeps the zone", {.registers = {{3, 110, 0x0420}}}, cpMD_COUNT_SENSITIVITY, Op::set, 64,
     {{3, 110, 0x0440}}},
    {"zone from bits 8 to 11", {.registers = {{3, 110, 0xF520}}}, cpMD_ZONE_SIZE, Op::get, 0, {}, 5},

    // Sensor selection and the per-sensor bits.
    {"sensor 0 is refused", {}, cpSENSOR, Op::set, 0, {}, 0, Refusal::outOfRange, "1 <= x <= 4"},
    {"sensor 5 is refused", {}, cpSENSOR, Op::set, 5, {}, 0, Refusal::outOfRange, "1 <= x <= 4"},
    {"the sensor counts from 1", {.sensor = 2}, cpSENSOR, Op::get, 0, {}, 3},
    {"sensor 2's bit of register 209", {.model = 9460, .version = 62410, .sensor = 2, .registers = {{3, 209, 0x4}}},
     cpSENSOR_BIT_209, Op::get, 0, {}, 4},
    {"sensor 2's bit of register 209 clear", {.model = 9460, .version = 62410, .sensor = 2,
                                             .registers = {{3, 209, 0xB}}},
     cpSENSOR_BIT_209, Op::get, 0, {}, 0},
    {"sensor 3's bit of register 210 set", {.model = 9460, .version = 62410, .sensor = 3, .registers = {{3, 210, 1}}},
     cpSENSOR_BIT_210, Op::set, 1, {{3, 210, 9}}},
    {"sensor 0's bit of register 211 cleared",
     {.model = 9460, .version = 62410, .registers = {{3, 211, 0xF}}}, cpSENSOR_BIT_211, Op::set, 0, {{3, 211, 0xE}}},
    {"sensor 1's bit of register 208 set", {.model = 9460, .version = 62410, .sensor = 1}, cpSENSOR_BIT_208, Op::set,
     7, {{3, 208, 2}}},
    {"register 240 flag", {}, cpREG240_FLAG, Op::set, 5, {{3, 240, 1}}},
    {"register 240 flag reads bit 0", {.registers = {{3, 240, 3}}}, cpREG240_FLAG, Op::get, 0, {}, 1},

    // Mini-camera bits.
    {"no mini bits on another camera", {}, cpMINI_BIT0, Op::set, 1, {}, 0, Refusal::notSupported,
     "parameter is not supported, only for mini-camera"},
    {"no mini bits to read on another camera", {}, cpMINI_BITS45, Op::get, 0, {}, 0, Refusal::notSupported,
     "parameter is not supported, only for mini-camera"},
    {"mini bit 7 set", {.registers = {{3, 25, 0x01}}, .miniCamera = true}, cpMINI_BIT7, Op::set, 1, {{3, 25, 0x81}}},
    {"mini bit 1 cleared", {.registers = {{3, 25, 0xFF}}, .miniCamera = true}, cpMINI_BIT1, Op::set, 0,
     {{3, 25, 0xFD}}},
    {"mini bits 4 and 5 read together", {.registers = {{3, 25, 0x3F}}, .miniCamera = true}, cpMINI_BITS45, Op::get,
     0, {}, 0x30},
    {"mini bit 4 reads its mask", {.registers = {{3, 25, 0x10}}, .miniCamera = true}, cpMINI_BIT4, Op::get, 0, {},
     0x10},

    // Transfer settings.
    {"block size 1500 is refused", {}, cpREQUESTED_BLOCK_SIZE, Op::set, 1500, {}, 0, Refusal::outOfRange,
     "requested_block_size must be 1450 or 2904"},
    {"bandwidth 65001 is refused", {}, cpBANDWIDTH, Op::set, 65001, {}, 0, Refusal::outOfRange, "0 <= x <= 65000"},
    {"four sensors in zoom mode have no bandwidth", {.model = 9465, .version = 62410, .fourSensorMode = imZOOM},
     cpBANDWIDTH, Op::set, 1000, {}, 0, Refusal::cameraUnknown, "cpRESOLUTION is unknown"},
    {"full mode: sensor 1's bandwidth in page 6 register 97", {.model = 9465, .version = 62410, .sensor = 1},
     cpBANDWIDTH, Op::set, 65000, {{6, 97, 65000}}},
    {"half mode: sensor 1's bandwidth in page 6 register 101",
     {.model = 9465, .version = 62410, .sensor = 1, .fourSensorMode = imHALF}, cpBANDWIDTH, Op::set, 5000,
     {{6, 101, 5000}}},
    {"half mode: the bandwidth reads where its setter writes",
     {.model = 9465, .version = 62410, .sensor = 1, .fourSensorMode = imHALF,
      .registers = {{6, 97, 1}, {6, 101, 5000}}},
     cpBANDWIDTH, Op::get, 0, {}, 5000},
    {"5835: full mode reads register 96", {.model = 5835, .version = 61613, .registers = {{6, 96, 777}}},
     cpBANDWIDTH, Op::get, 0, {}, 777},

    // Values of the image client.
    {"quality 30 is held at 21, not refused", {.version = 41229}, cpQUALITY_FULL, Op::set, 30, {}},
    {"quality 0 is held at 1", {.version = 41229}, cpQUALITY_HALF, Op::set, 0, {}},
    {"five-level firmware refuses level 6", {.version = 41228}, cpQUALITY_ZOOM, Op::set, 6, {}, 0,
     Refusal::outOfRange, "Value of quality is not valid"},
    {"firmware 192 keeps its own levels", {.version = 192}, cpQUALITY_FULL, Op::set, 3, {}, 0, Refusal::notSupported,
     "QualityFull() is not supported by this firmware version"},
    {"firmware 192 keeps its own half level", {.version = 192}, cpQUALITY_HALF, Op::set, 3, {}, 0,
     Refusal::notSupported, "QualityHalf() is not supported by this firmware version"},
    {"firmware 192 keeps its own zoom level", {.version = 192}, cpQUALITY_ZOOM, Op::set, 3, {}, 0,
     Refusal::notSupported, "QualityZoom() is not supported by this firmware version"},
    {"four sensors: the full quality in register 237, held at 21", {.model = 9460, .version = 62410}, cpQUALITY_FULL,
     Op::set, 30, {{3, 237, 21}}},
    {"four sensors: the zoom quality from register 239", {.model = 9460, .version = 62410,
                                                          .registers = {{3, 239, 12}}},
     cpQUALITY_ZOOM, Op::get, 0, {}, 12},
    {"a fresh client's half level", {.version = 41229}, cpQUALITY_HALF, Op::get, 0, {}, 1},
    {"width 319 is refused", {}, cpWIDTH, Op::set, 319, {}, 0, Refusal::outOfRange, "cpWIDTH out of range"},
    {"width of the whole 7300 sensor", {.model = 7300}, cpWIDTH, Op::set, 2592, {}},
    {"width one past the 7300 sensor", {.model = 7300}, cpWIDTH, Op::set, 2593, {}, 0, Refusal::outOfRange,
     "cpWIDTH out of range"},
    {"height of the whole 4700 sensor", {}, cpHEIGHT, Op::set, 1024, {}},
    {"height one past the 4700 sensor", {}, cpHEIGHT, Op::set, 1025, {}, 0, Refusal::outOfRange,
     "cpHEIGHT out of range"},
    {"height 239 is refused", {}, cpHEIGHT, Op::set, 239, {}, 0, Refusal::outOfRange, "cpHEIGHT out of range"},
    {"a model without a size row", {.model = 4755}, cpWIDTH, Op::set, 640, {}, 0, Refusal::cameraUnknown, ""},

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
    // A fresh fake whose log records each access by name and content. This test checks the log in
    // both forms.
    FakeCamera fake;
    // The low part of register 79 holds the repeat time-out in tens of milliseconds, as the repeat
    // rows show, so 500 ms is stored as 50. The packet setter must carry this part through its
    // read-modify-write.
    fake.registers[3][79] = 500 / 10;
    ParamClient client(fake);
    // Binary rather than text form, so each access's content can be compared byte by byte. Only
    // textForm is given, and every other option keeps its default.
    client.Prepare({.textForm = false});
    // Three packets go into bits 12 to 15 of register 79, keeping the time-out below them.
    SetParameter(client, cpREPEAT_PACKETS, 3);

    // The page selection in binary form: the register byte, then the page as a 16-bit value with
    // its high byte first. This is the same layout as the packets write below.
    const auto page3 = std::string{'\x7F', '\x00', '\x03'};
    // 3 × 4096 + 50 = 12338, whose high byte is 0x30 and low byte is 0x32. They follow the
    // register byte 0x4F, which is 79.
    const auto packets = std::string{'\x4F', '\x30', '\x32'};  // register 79 := 3 x 4096 + 50
    // Five accesses make up the read-modify-write: a page select, a "reg_sset" on register 79, the
    // read, a second page select and the write. ASSERT stops the test here if the count differs,
    // so the indexed checks below never run past the end of a shorter log.
    ASSERT_EQ(fake.Names(), (std::vector<std::string>{"reg_set", "reg_sset", "reg_get", "reg_set", "reg_set"}));
    // The first access selects page 3. Only its first three bytes are compared.
    EXPECT_EQ(fake.log[0].content.substr(0, 3), page3);
    // The "reg_sset" access is checked only for its leading register byte. The rest of its content
    // is left unchecked.
    EXPECT_EQ(fake.log[1].content[0], '\x4F');
    // Page 3 is selected again before the write, although nothing changed the page since the read.
    // A client that skipped this selection would leave four entries and fail the assertion above.
    EXPECT_EQ(fake.log[3].content.substr(0, 3), page3);
    // The write carries register 79 with 3 × 4096 + 50. The time-out of 50 survives, and bit 11
    // and the old packet bits are replaced.
    EXPECT_EQ(fake.log[4].content.substr(0, 3), packets);
}

// googletest calls this overload when it prints a Case parameter. It is found by
// argument-dependent lookup because it sits in the same namespace as Case. It prints the row's
// description instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// An empty fixture. Each run builds its own fake and client, so rows share no state and can run in
// any order.
class ParameterTest : public ::testing::TestWithParam<Case> {};

// Runs once for each row of kCases. Setup presets the registers, prepares the client from Given,
// makes the one call, then checks the refusal, the writes, the answer and the cached lighting.
TEST_P(ParameterTest, WritesAndAnswers)
{
    // A reference into kCases, which lives for the whole program.
    const Case& c = GetParam();
    // Adds the row's description to every failure reported within this scope.
    SCOPED_TRACE(c.what);
    // A new fake for each row, so presets and logged writes from one row cannot leak into the
    // next.
    FakeCamera fake;
    // Presets the registers in list order, with later entries overwriting earlier ones. Each value
    // is cast to uint16_t, so a negative or over-large value in a row would wrap instead of
    // landing as written.
    for (const Reg& r : c.given.registers)
        fake.registers[static_cast<unsigned>(r.page)][static_cast<unsigned>(r.reg)] = static_cast<uint16_t>(r.value);
    // The client sends its register accesses to this fake, which is what lets WriteNames see them.
    ParamClient client(fake);
    const Given& s = c.given;
    // Fills the client's cached state from Given. The field names differ here: the zero-based
    // sensor becomes sensorIndex and fourSensorMode becomes multisensorResolution.
    client.Prepare({.model = s.model, .version = s.version, .sensorIndex = s.sensor,
                    .multisensorResolution = s.fourSensorMode, .lighting = s.lighting, .sensorLeft = s.sensorLeft,
                    .sensorTop = s.sensorTop, .sensorWidth = s.sensorWidth, .sensorHeight = s.sensorHeight,
                    .bwWidth = s.bwWidth, .bwHeight = s.bwHeight, .procVersion = s.procVersion,
                    .miniCamera = s.miniCamera});

    // Stays 0 unless the getter returns normally.
    int answer = 0;
    // Attempt runs the call and reports its Outcome: a refusal category and its text. The lambda
    // captures by reference so the getter's result reaches answer outside it.
    const Outcome outcome = Attempt([&] {
        // Op decides between the getter and the setter. c.value is passed only to the setter.
        if (c.op == Op::get)
            answer = GetParameter(client, c.parameter);
        else
            SetParameter(client, c.parameter, c.value);
    });
    // The refusal category must match. The outcome's text is streamed with it, so a wrong category
    // shows the text the client produced.
    EXPECT_EQ(outcome.refusal, c.refusal) << outcome.text;
    // The text must match exactly too. For rows expecting success, this means the client's text
    // must equal the Case default.
    EXPECT_EQ(outcome.text, c.text);

    // The expected write names, built in the table's order.
    std::vector<std::string> expected;
    // Each expected write is turned into the same name form that WriteNames gives for the fake's
    // recorded writes.
    for (const Reg& w : c.writes)
        expected.push_back(SetRegName(w.page, w.reg, w.value));
    // Vector equality checks both the count and the order of writes. For getters and refusals the
    // expected list is usually empty, so any write at all fails the row.
    EXPECT_EQ(WriteNames(fake), expected);
    // A getter's answer is checked only when the row expects success. On refusal the getter does
    // not return, and answer keeps its 0.
    if (c.op == Op::get && c.refusal == Refusal::none) {
        // For example, the row "red reads the register less 128" presets 120 and expects -8.
        EXPECT_EQ(answer, c.answer);
    }
    // Only rows that give lightingAfter check the cache.
    if (c.lightingAfter) {
        // The rows for models 2000 and 9680 expect 60 with no register writes. So the setter must
        // update the client's cache even when it writes nothing.
        EXPECT_EQ(client.Lighting(), *c.lightingAfter);
    }
}

// The checks the later accessors share: a coordinate plus its partner near the top of the int range must not
// wrap round into an accepted value, and a zero register has no logarithm to convert.
TEST(ParameterMachinery, SumsAreCheckedWithoutWrapping)
{
    // The largest int, so adding any positive partner in int arithmetic would overflow.
    const int v = std::numeric_limits<int>::max();
    const int partner = 1000;
    // The sum is formed in 64 bits: 2147483647 + 1000 = 2147484647. That lies outside 0..1280, so
    // the check refuses it. Computed in int, the same sum would overflow, which is undefined
    // behaviour for signed types.
    const Outcome outcome = Attempt([&] { RequireInRange(0, 1280, std::int64_t{v} + partner, "sum out of range"); });
    // The range check reports outOfRange with the caller's own text, as the accessors' range
    // refusals in the table do.
    EXPECT_EQ(outcome.refusal, Refusal::outOfRange);
    // The text is the one passed in, unchanged.
    EXPECT_EQ(outcome.text, "sum out of range");
}

// Log2OfRegister turns a register into its base-2 logarithm. A zero register has no logarithm and
// is refused with the caller's text.
TEST(ParameterMachinery, ZeroRegisterHasNoLogarithm)
{
    // The zero case is refused as parameterUnknown rather than outOfRange. This matches the table
    // rows whose zero register "has no value".
    const Outcome outcome = Attempt([] { Log2OfRegister(0, "no level"); });
    EXPECT_EQ(outcome.refusal, Refusal::parameterUnknown);
    EXPECT_EQ(outcome.text, "no level");
    // 4096 is 2 to the 12th, so the result is compared for exact equality with 12 as a long
    // double.
    EXPECT_EQ(Log2OfRegister(4096, ""), 12.0L);
}

// Names each instance "case" plus its index, since googletest accepts only letters, digits and
// underscores in parameter names and the descriptions contain spaces. A failure's description
// comes from PrintTo and SCOPED_TRACE instead. Inserting a row renumbers every later case.
INSTANTIATE_TEST_SUITE_P(Parameters, ParameterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
