// Camera parameters of the image and its exposure: adjustments, gamma, exposure window, roll, iris, low light,
// day/night.
#include "camera/Tolvikparams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// An adjustment kept as value + offset in one page 3 register, per sensor on the four-sensor models.
struct TolvikClientInherit1::OffsetAdjustment {
    // Register written on single-sensor models.
    unsigned char single;
    // Passed to SensorRegister on multisensor models to pick the sensor's own register.
    unsigned char fourSensorBase;
    // Accepted range of the value before the offset is added.
    int lo, hi;
    // Added on write and subtracted on read; brightness -99 to 99 is stored as 1 to 199.
    int offset;
};

namespace {

constexpr int kPage1 = 1;
constexpr int kPage2 = 2;
constexpr int kPage3 = 3;
constexpr int kPage4 = 4;
constexpr int kPage6 = 6;

constexpr const char* kValueIncorrect = "value is incorrect";
constexpr const char* kUnknown = "unknown";
constexpr const char* kNotSupported = "parameter is not supported";

using OffsetAdjustment = TolvikClientInherit1::OffsetAdjustment;
// Brightness -20 is stored as 80; blue and red from -10 to 10 are stored as 118 to 138.
constexpr OffsetAdjustment kBrightness{2, 132, -99, 99, 100};
constexpr OffsetAdjustment kBlue{69, 81, -10, 10, 128};
constexpr OffsetAdjustment kRed{68, 77, -10, 10, 128};
// Range 0 to 3 with no offset, so the register holds the value itself.
constexpr OffsetAdjustment kReg38Mode{38, 53, 0, 3, 0};

// Sharpness steps with the code of the old firmware (page 2) and the index of the newer one (page 3).
constexpr std::array<int, 7> kSharpnessSteps{0, 25, 37, 50, 75, 100, 125};
// Parallel to kSharpnessSteps: step 50 is index 3, written as code 85 on the old firmware and as 3
// on the newer.
constexpr std::array<int, 7> kSharpnessOldCodes{117, 101, 93, 85, 77, 69, 108};
constexpr unsigned char kSharpnessRegister = 15;
constexpr unsigned char kSharpnessFourSensorBase = 41;
// Firmware below this uses the old page 2 codes, except on four-sensor models.
constexpr unsigned kSharpnessNewFirmware = 50412;

constexpr unsigned char kSaturationRegister = 16;
constexpr unsigned char kSaturationFourSensorBase = 45;
constexpr unsigned char kSaturationOldRegister = 2;  // page 1, value + 112
constexpr int kSaturationOldOffset = 112;
constexpr unsigned kSaturationNewFirmware = 50411;  // newer: above this

// Gamma curve: eleven input points, written from the last to the first, then the load register.
constexpr std::array<int, 11> kGammaPoints{0, 4, 8, 16, 32, 64, 96, 128, 160, 192, 224};
// Point i goes to register first + i in both layouts; the four-sensor registers are on page 6, the
// single ones on page 3.
constexpr unsigned char kGammaFirst = 160, kGammaLoad = 159;
constexpr unsigned char kGammaFourSensorFirst = 105, kGammaFourSensorLoad = 104;
constexpr unsigned char kGammaReadBack = 164, kGammaFourSensorReadBack = 109;  // point 4: (32 - 8) / 216 = 1/9
constexpr int kGammaDefault = 60;
// GetGamma reads the curve back only when both the firmware and the processor version reach these;
// otherwise it reports 60.
constexpr unsigned kGammaFirmware = 64001, kGammaProcessor = 64107;

constexpr unsigned char kAutoExposure = 1;
// These bits are set or cleared together on single-sensor models; the getter reports only bit 0.
constexpr unsigned kAutoExposureBits = 0x09;
// Four-sensor models store whole values instead; any other value there reads back as unknown.
constexpr int kAutoExposureFourSensorOn = 15, kAutoExposureFourSensorOff = 6;
constexpr unsigned char kExposureMode = 78;
constexpr unsigned char kExposureLeft = 74, kExposureTop = 75, kExposureWidth = 76, kExposureHeight = 77;

constexpr unsigned char kRollFourSensorBits = 236, kRollFourSensorApply = 86;
constexpr unsigned char kRollBit = 17;
constexpr unsigned kRollNewFirmware = 50411;                        // register 17 above this
constexpr unsigned kRollSensorFirmware = 51719;                     // below this the sensor is turned too
constexpr unsigned char kRollWord = 32;                             // page 4
constexpr unsigned char kRollMirror = 1;                            // page 1
constexpr unsigned kRollWordOldOn = 53509, kRollWordOldOff = 4357;  // 2000, 4700 and 6200 families
constexpr unsigned kRollWordOn = 49152, kRollWordOff = 1;
constexpr unsigned char kFirmwareRegister = 123, kProcessorRegister = 120;

constexpr unsigned char kIrisEnabled = 81, kIrisGain = 83, kIrisSpeed = 84;
constexpr unsigned char kIrisFStops = 96, kIrisFStopsMin = 97, kIrisPeriod = 99, kIrisStablePeriod = 101;

constexpr unsigned char kDayNightMode = 64, kDayNightMode5830 = 80;
constexpr unsigned char kTriggerNight = 62, kTriggerNight5830 = 85;
constexpr unsigned char kTriggerDay = 63, kTriggerDay5830 = 96;
// Day/night modes 0, 1 and 2 as written to the 5830 register.
constexpr std::array<unsigned, 3> kDayNightModes5830{0, 512, 768};

// Low-light modes as register values: (first, second, third) of registers 7, 11, 13 (four-sensor: 17, 29, 37 + s);
// on the 5830 family (a, c, d) of registers 7 and 90 (both a), 11 and 89.
struct LowLightRow {
    // Mode number as passed to LowLightMode; 3 has no row.
    int mode;
    // First, second and third values, placed into registers by LowLightFormFor.
    std::array<unsigned, 3> values;
};
constexpr std::array<LowLightRow, 5> kLowLight{
    {{0, {8, 1, 20}}, {1, {20, 4, 5}}, {2, {8, 2, 20}}, {4, {1, 1, 20}}, {5, {50, 4, 5}}}};
constexpr std::array<LowLightRow, 5> kLowLight5830{
    {{0, {8, 1, 1}}, {1, {20, 4, 2}}, {2, {8, 4, 2}}, {4, {1, 1, 1}}, {5, {50, 4, 4}}}};
// Third value of mode 2 on the 7300 family, replacing 20 when written.
constexpr unsigned kLowLight7300Mode2Third = 12;

bool Is5830(unsigned model) { return model == 5830 || model == 5835; }
bool Is7300(unsigned model) { return model == 7300 || model == 7305; }
// Models whose iris periods use 1440 ticks instead of 1200.
bool HasLongIrisPeriod(unsigned model) { return model == 4700 || model == 4705 || model == 6200 || model == 6205; }
// Families whose roll word may hold the old on/off pair.
bool HasOldRollWord(unsigned model) {
    return model == 2000 || model == 6200 || model == 6205 || model == 4700 || model == 4705;
}

// 2^(v / 2) x 8: the logarithmic trigger scale of the 5830 family.
int TriggerScale(int v) { return RoundHalfUp(std::exp2(v / 2.0L) * 8); }

// 2 x log2(b / 8), back from that scale.
int TriggerFromRegister(int b) { return RoundHalfUp(2 * (Log2OfRegister(b, kUnknown) - 3)); }

// Iris and day/night do not exist on the four-sensor models.
void RejectFourSensor(bool fourSensor) {
    // Setters call it before their range check, so on a four-sensor camera an out-of-range value
    // still gets ETLNotSupported.
    if (fourSensor) throw ETLNotSupported(kNotSupported);
}

// Exact match only: a value not in the table gives -1, so sharpness 30 is refused.
int IndexOf(const std::array<int, 7>& table, int value) {
    const auto it = std::find(table.begin(), table.end(), value);
    return it == table.end() ? -1 : static_cast<int>(it - table.begin());
}

}  // namespace

// ---- Adjustments kept as value plus offset ----

void TolvikClientInherit1::SetBrightness(int v) { SetOffsetAdjustment(kBrightness, v); }
int TolvikClientInherit1::GetBrightness() { return GetOffsetAdjustment(kBrightness); }
void TolvikClientInherit1::SetBlue(int v) { SetOffsetAdjustment(kBlue, v); }
int TolvikClientInherit1::GetBlue() { return GetOffsetAdjustment(kBlue); }
void TolvikClientInherit1::SetRed(int v) { SetOffsetAdjustment(kRed, v); }
int TolvikClientInherit1::GetRed() { return GetOffsetAdjustment(kRed); }
void TolvikClientInherit1::SetReg38Mode(int v) { SetOffsetAdjustment(kReg38Mode, v); }
int TolvikClientInherit1::GetReg38Mode() { return GetOffsetAdjustment(kReg38Mode); }

// Checks the range before adding the offset, then writes to the sensor's register on multisensor
// models or to the single register otherwise.
void TolvikClientInherit1::SetOffsetAdjustment(const OffsetAdjustment& a, int v) {
    RequireInRange(a.lo, a.hi, v, kValueIncorrect);
    WriteRegisterOn(kPage3, camera->multisensor ? SensorRegister(a.fourSensorBase) : a.single, v + a.offset);
}

int TolvikClientInherit1::GetOffsetAdjustment(const OffsetAdjustment& a) {
    return ReadRegisterOn(kPage3, camera->multisensor ? SensorRegister(a.fourSensorBase) : a.single) - a.offset;
}

// ---- Sharpness and saturation: their register moved with the firmware ----

bool TolvikClientInherit1::SharpnessHasOldCode() { return !FourSensor() && GetVersion() < kSharpnessNewFirmware; }

// Only the seven steps are accepted. The step's index picks the old code or is written as is.
void TolvikClientInherit1::SetSharpness(int v) {
    const int index = IndexOf(kSharpnessSteps, v);
    if (index < 0) throw ETLParameterOutOfRange(kValueIncorrect);
    if (SharpnessHasOldCode())
        WriteRegisterOn(kPage2, kSharpnessRegister, kSharpnessOldCodes[static_cast<std::size_t>(index)]);
    else
        WriteRegisterOn(kPage3, FourSensor() ? SensorRegister(kSharpnessFourSensorBase) : kSharpnessRegister, index);
}

// Both paths map a register back to a step and throw ETLParameterUnknown for a code outside the
// table.
int TolvikClientInherit1::GetSharpness() {
    if (SharpnessHasOldCode()) {
        const int index = IndexOf(kSharpnessOldCodes, ReadRegisterOn(kPage2, kSharpnessRegister));
        if (index < 0) throw ETLParameterUnknown(kUnknown);
        return kSharpnessSteps[index];
    }
    const int code =
        ReadRegisterOn(kPage3, FourSensor() ? SensorRegister(kSharpnessFourSensorBase) : kSharpnessRegister);
    if (code < 0 || code >= static_cast<int>(kSharpnessSteps.size())) throw ETLParameterUnknown(kUnknown);
    return kSharpnessSteps[code];
}

// Multisensor models use the per-sensor register. Otherwise, firmware above 50411 uses page 3
// register 16, and older firmware uses page 1 register 2 holding value + 112, so saturation 2 is
// stored there as 114.
void TolvikClientInherit1::SetSaturation(int v) {
    RequireInRange(0, 4, v, kValueIncorrect);
    if (camera->multisensor)
        WriteRegisterOn(kPage3, SensorRegister(kSaturationFourSensorBase), v);
    else if (GetVersion() > kSaturationNewFirmware)
        WriteRegisterOn(kPage3, kSaturationRegister, v);
    else
        WriteRegisterOn(kPage1, kSaturationOldRegister, v + kSaturationOldOffset);
}

int TolvikClientInherit1::GetSaturation() {
    if (camera->multisensor) return ReadRegisterOn(kPage3, SensorRegister(kSaturationFourSensorBase));
    if (GetVersion() > kSaturationNewFirmware) return ReadRegisterOn(kPage3, kSaturationRegister);
    return ReadRegisterOn(kPage1, kSaturationOldRegister) - kSaturationOldOffset;
}

// ---- Gamma ----

void TolvikClientInherit1::SetGamma(int g) {
    RequireInRange(1, 100, g, "gamma value is out of range [1,100]");
    std::array<long double, kGammaPoints.size()> q{};
    // Points from 32 up follow 255 x ((p - 8) / 216)^(g / 100) + 0.5. Gamma 100 gives point 32
    // about 28.83 and point 224 255.5, truncated to 28 and 255 when written.
    for (std::size_t i = 10; i >= 4; --i) q[i] = 255 * std::pow((kGammaPoints[i] - 8) / 216.0L, g / 100.0L) + 0.5L;
    // The points below 32 scale linearly from point 32's unrounded value, so they must come after
    // the first loop. Point 16 at gamma 100 is 16 x 28.83 / 32 + 0.5, written as 14.
    for (std::size_t i = 0; i < 4; ++i) q[i] = kGammaPoints[i] * q[4] / 32 + 0.5L;
    const bool four = camera->multisensor;
    const int page = four ? kPage6 : kPage3;
    const unsigned char first = four ? kGammaFourSensorFirst : kGammaFirst;
    // Writes from the last point down to the first; the load register is written after all eleven.
    for (std::size_t i = q.size(); i-- > 0;)
        WriteRegisterOn(page, static_cast<unsigned char>(first + i), static_cast<std::int64_t>(std::trunc(q[i])));
    WriteRegisterOn(page, four ? kGammaFourSensorLoad : kGammaLoad, 1);
}

int TolvikClientInherit1::GetGamma() {
    // Below either version the curve is not read back, and 60 is reported.
    if (GetVersion() < kGammaFirmware || camera->procVersion < kGammaProcessor) return kGammaDefault;
    const bool four = camera->multisensor;
    // Point 32 is written truncated, so the gamma read back need not equal the one last set.
    const int b = ReadRegisterOn(four ? kPage6 : kPage3, four ? kGammaFourSensorReadBack : kGammaReadBack);
    // The inverse of point 32 of the curve: 100 x log(b / 255) / log(1 / 9).
    return RoundHalfUp(100 * (std::log2(255.0L) - Log2OfRegister(b, kUnknown)) / std::log2(9.0L));
}

// ---- Exposure ----

void TolvikClientInherit1::SetAutoExposition(int v) {
    // Multisensor models write the whole on or off value, while others set or clear bits 0x09
    // together.
    if (camera->multisensor) {
        WriteRegisterOn(kPage3, SensorRegister(kAutoExposure),
                        v ? kAutoExposureFourSensorOn : kAutoExposureFourSensorOff);
        return;
    }
    WriteFlagOn(kPage3, kAutoExposure, kAutoExposureBits, v != 0);
}

int TolvikClientInherit1::GetAutoExposition() {
    // Single-sensor reads report bit 0 only.
    if (!camera->multisensor) return ReadRegisterOn(kPage3, kAutoExposure) & 1;
    switch (ReadRegisterOn(kPage3, SensorRegister(kAutoExposure))) {
        case kAutoExposureFourSensorOff:
            return 0;
        case kAutoExposureFourSensorOn:
            return 1;
        default:
            throw ETLParameterUnknown("cpAUTO_EXPOSITION is unknown");
    }
}

void TolvikClientInherit1::SetExposureMode(int v) {
    RequireInRange(0, 2, v, "0 <= cpEXPOSURE_MODE <= 2");
    WriteRegisterOn(kPage3, kExposureMode, v == 0 ? 1 : v);
}

int TolvikClientInherit1::GetExposureMode() {
    // Only the low two bits count; 3 reads as unknown.
    const int mode = ReadRegisterOn(kPage3, kExposureMode) & 3;
    if (mode == 3) throw ETLParameterUnknown(kUnknown);
    return mode;
}

int TolvikClientInherit1::GetExposureWindowLeft() { return ReadRegisterOn(kPage3, kExposureLeft); }
int TolvikClientInherit1::GetExposureWindowTop() { return ReadRegisterOn(kPage3, kExposureTop); }
int TolvikClientInherit1::GetExposureWindowWidth() { return ReadRegisterOn(kPage3, kExposureWidth); }
int TolvikClientInherit1::GetExposureWindowHeight() { return ReadRegisterOn(kPage3, kExposureHeight); }

void TolvikClientInherit1::SetExposureWindowLeft(int v) {
    // Selects page 3 before the partner edge is read. Each edge is checked against the current
    // partner: with a maximum width of 1600 and a width of 800, left may be 0 to 800, so widening
    // a window may require moving the left edge first.
    SetPage(kPage3);
    SetExposureWindowEdge(kExposureLeft, v, GetExposureWindowWidth(), SensorSizeMax::MaxWidth(*camera),
                          "0 <= cpEXPOSURE_WINDOW_LEFT <= max_width - cpEXPOSURE_WINDOW_WIDTH");
}

void TolvikClientInherit1::SetExposureWindowTop(int v) {
    SetPage(kPage3);
    SetExposureWindowEdge(kExposureTop, v, GetExposureWindowHeight(), SensorSizeMax::MaxHeight(*camera),
                          "0 <= cpEXPOSURE_WINDOW_TOP <= max_height - cpEXPOSURE_WINDOW_HEIGHT");
}

void TolvikClientInherit1::SetExposureWindowWidth(int v) {
    SetPage(kPage3);
    SetExposureWindowEdge(kExposureWidth, v, GetExposureWindowLeft(), SensorSizeMax::MaxWidth(*camera),
                          "0 <= cpEXPOSURE_WINDOW_WIDTH <= max_width - cpEXPOSURE_WINDOW_LEFT");
}

void TolvikClientInherit1::SetExposureWindowHeight(int v) {
    SetPage(kPage3);
    SetExposureWindowEdge(kExposureHeight, v, GetExposureWindowTop(), SensorSizeMax::MaxHeight(*camera),
                          "0 <= cpEXPOSURE_WINDOW_HEIGHT <= max_height - cpEXPOSURE_WINDOW_TOP");
}

// The bound is formed in 64-bit signed arithmetic, so a partner larger than the maximum gives a
// negative bound instead of an unsigned wraparound.
void TolvikClientInherit1::SetExposureWindowEdge(unsigned char reg, int v, int partner, unsigned max,
                                                 const char* text) {
    RequireInRange(0, std::int64_t{max} - partner, v, text);
    WriteRegisterOn(kPage3, reg, v);
}

// ---- Roll ----

void TolvikClientInherit1::SetRoll(int v) {
    // Four-sensor models keep one roll bit per sensor in register 236, chosen by SensorMask of
    // sensorIndex, and writing 1 to register 86 applies it. Any nonzero value sets the bit; there
    // is no check for 180.
    if (camera->multisensor) {
        const unsigned mask = static_cast<unsigned>(SensorMask(sensorIndex));
        const unsigned bits = static_cast<unsigned>(ReadRegisterOn(kPage3, kRollFourSensorBits));
        WriteRegisterOn(kPage3, kRollFourSensorBits, (v ? bits | mask : bits & ~mask) & 0xFF);
        WriteRegisterOn(kPage3, kRollFourSensorApply, 1);
        return;
    }
    constexpr const char* kRefusal = "roll must be 0 or 180";
    if (GetVersion() > kRollNewFirmware) {
        // On firmware above 50411 the roll is bit 0 of register 17; the register is read first so
        // its other bits are kept.
        const unsigned bits = static_cast<unsigned>(ReadRegisterOn(kPage3, kRollBit));
        RequireOneOf({0, 180}, v, kRefusal);
        WriteRegisterOn(kPage3, kRollBit, v ? bits | 1 : bits & ~1u);
        // Firmware below 51719 also needs the sensor's own mirror and word registers set.
        if (GetVersion() < kRollSensorFirmware) ApplyRollToSensor(v);
        return;
    }
    // Older firmware has only the word and mirror registers; model 2000 uses the old word pair and
    // every other model the new one.
    RequireOneOf({0, 180}, v, kRefusal);
    const bool on = v == 180;
    const unsigned word =
        GetModel() == 2000 ? (on ? kRollWordOldOn : kRollWordOldOff) : (on ? kRollWordOn : kRollWordOff);
    WriteRegisterOn(kPage4, kRollWord, word);
    WriteRegisterOn(kPage1, kRollMirror, on ? 0 : 6);
}

// The mirror register gets 0 for 180 and 6 for 0, the values GetRoll expects beside the word.
void TolvikClientInherit1::ApplyRollToSensor(int v) {
    const bool on = v == 180;
    WriteRegisterOn(kPage1, kRollMirror, on ? 0 : 6);
    unsigned word = on ? kRollWordOn : kRollWordOff;
    const unsigned model = GetModel();
    // The 6200 family switches to the old word pair. When the firmware register exceeds 51616 and
    // the processor register exceeds 50613, it also writes three more registers on pages 4 and 2.
    // Both versions are read from the camera, not from the cached record.
    if (model == 6200 || model == 6205) {
        word = on ? kRollWordOldOn : kRollWordOldOff;
        if (static_cast<unsigned>(ReadRegisterOn(kPage3, kFirmwareRegister)) > 51616 &&
            static_cast<unsigned>(ReadRegisterOn(kPage3, kProcessorRegister)) > 50613) {
            WriteRegisterOn(kPage4, 30, on ? 32832 : 32960);
            WriteRegisterOn(kPage4, 5, on ? 35 : 16);
            WriteRegisterOn(kPage2, 24, on ? 16 : 176);
        }
    }
    WriteRegisterOn(kPage4, kRollWord, word);
}

int TolvikClientInherit1::GetRoll() {
    // Four-sensor models and newer firmware report the roll from a single bit.
    if (FourSensor()) return ReadRegisterOn(kPage3, kRollFourSensorBits) & SensorMask(sensorIndex) ? 180 : 0;
    if (GetVersion() > kRollNewFirmware) return ReadRegisterOn(kPage3, kRollBit) & 1 ? 180 : 0;
    // Older firmware needs the word and mirror to match as a pair. Old-word families accept the
    // old and the new pair, and the 5800, 5830 and 7300 families only the new one. Any other
    // combination or model is unknown.
    const unsigned a = static_cast<unsigned>(ReadRegisterOn(kPage4, kRollWord));
    const unsigned b = static_cast<unsigned>(ReadRegisterOn(kPage1, kRollMirror));
    const unsigned model = GetModel();
    if (HasOldRollWord(model)) {
        if (a == kRollWordOldOff && b == 6) return 0;
        if (a == kRollWordOldOn && b == 0) return 180;
    }
    const bool known = HasOldRollWord(model) || model == 5800 || model == 5805 || Is5830(model) || Is7300(model);
    if (known && a == kRollWordOff && b == 6) return 0;
    if (known && a == kRollWordOn && b == 0) return 180;
    throw ETLParameterUnknown("roll unknown");
}

// ---- Automatic iris: none on the four-sensor models ----

void TolvikClientInherit1::SetIrisEnabled(int v) {
    RejectFourSensor(camera->multisensor);
    // On is written as 7, but the getter returns only the low two bits, so it reads back as 3.
    WriteRegisterOn(kPage3, kIrisEnabled, v ? 7 : 0);
}

int TolvikClientInherit1::GetIrisEnabled() {
    RejectFourSensor(FourSensor());
    return ReadRegisterOn(kPage3, kIrisEnabled) & 3;
}

void TolvikClientInherit1::SetIrisSpeed(int v) {
    RejectFourSensor(camera->multisensor);
    RequireInRange(1, 255, v, "must be: 1 <= x <= 255");
    WriteRegisterOn(kPage3, kIrisSpeed, v);
}

int TolvikClientInherit1::GetIrisSpeed() {
    RejectFourSensor(FourSensor());
    return ReadRegisterOn(kPage3, kIrisSpeed);
}

void TolvikClientInherit1::SetIrisGain(int v) {
    RejectFourSensor(camera->multisensor);
    RequireInRange(8, 255, v, "must be: 8 <= x <= 255");
    WriteRegisterOn(kPage3, kIrisGain, v);
}

int TolvikClientInherit1::GetIrisGain() {
    RejectFourSensor(FourSensor());
    return ReadRegisterOn(kPage3, kIrisGain);
}

void TolvikClientInherit1::SetIrisRepositionFStops(int v) { SetIrisFStopsRegister(kIrisFStops, v); }
int TolvikClientInherit1::GetIrisRepositionFStops() { return GetIrisFStopsRegister(kIrisFStops); }
void TolvikClientInherit1::SetIrisRepositionFStopsMin(int v) { SetIrisFStopsRegister(kIrisFStopsMin, v); }
int TolvikClientInherit1::GetIrisRepositionFStopsMin() { return GetIrisFStopsRegister(kIrisFStopsMin); }
void TolvikClientInherit1::SetIrisRepositionPeriod(int v) { SetIrisPeriodRegister(kIrisPeriod, v); }
int TolvikClientInherit1::GetIrisRepositionPeriod() { return GetIrisPeriodRegister(kIrisPeriod); }
void TolvikClientInherit1::SetIrisRepositionStablePeriod(int v) { SetIrisPeriodRegister(kIrisStablePeriod, v); }
int TolvikClientInherit1::GetIrisRepositionStablePeriod() { return GetIrisPeriodRegister(kIrisStablePeriod); }

// Stores 2^((v + 1) / 2), capped at 255: v = 1 gives 2, v = 3 gives 4, and v = 15 would give 256,
// so it is stored as 255.
void TolvikClientInherit1::SetIrisFStopsRegister(unsigned char reg, int v) {
    RejectFourSensor(camera->multisensor);
    RequireInRange(1, 15, v, "must be: 1 <= x <= 15");
    WriteRegisterOn(kPage3, reg, std::min(RoundHalfUp(std::exp2((v + 1) / 2.0L)), 255));
}

int TolvikClientInherit1::GetIrisFStopsRegister(unsigned char reg) {
    RejectFourSensor(FourSensor());
    const int b = ReadRegisterOn(kPage3, reg);
    // A register of 1 reads as 0; any other value goes through 2 x Log2OfRegister(b) - 1.
    if (b == 1) return 0;
    return RoundHalfUp(2 * Log2OfRegister(b, "") - 1);
}

void TolvikClientInherit1::SetIrisPeriodRegister(unsigned char reg, int v) {
    RejectFourSensor(camera->multisensor);
    RequireInRange(0, 900, v, "must be: 0 <= x <= 900");
    // Stores v x ticks / 20 with integer division: 900 becomes 64800 on the 4700 and 6200 families
    // and 54000 on the others.
    const int ticks = HasLongIrisPeriod(GetModel()) ? 1440 : 1200;
    WriteRegisterOn(kPage3, reg, v * ticks / 20);
}

int TolvikClientInherit1::GetIrisPeriodRegister(unsigned char reg) {
    RejectFourSensor(FourSensor());
    const unsigned ticks = HasLongIrisPeriod(GetModel()) ? 1440 : 1200;
    // Inverts with the same tick count: 64800 x 20 / 1440 gives 900 again.
    return static_cast<int>(static_cast<unsigned>(ReadRegisterOn(kPage3, reg)) * 20 / ticks);
}

// ---- Low light ----

int TolvikClientInherit1::LowLightGainLimit(int mode) {
    // The highest night trigger allowed on the 5830 family is 18 in mode 0, 17 in mode 1 and 14 in
    // every other mode.
    switch (mode) {
        case 0:
            return 18;
        case 1:
            return 17;
        default:
            return 14;
    }
}

void TolvikClientInherit1::LowLightMode(int mode) {
    // Valid modes come from the general table; the 5830 table has the same mode numbers.
    if (std::none_of(kLowLight.begin(), kLowLight.end(), [mode](const LowLightRow& r) { return r.mode == mode; }))
        throw ETLParameterOutOfRange("LowLightMode input value is not valid");
    const std::optional<LowLightForm> form = LowLightFormWritten(mode);
    // Writes the form with the 7300 family's substitution, which GetLowLightMode also accepts when
    // matching.
    for (std::size_t i = 0; i < form->count; ++i) WriteRegisterOn(kPage3, form->registers[i], form->values[i]);
    // On the 5830 family, a night trigger above the new mode's limit is lowered to that limit.
    if (Is5830(GetModel()) && LowLightGainLimit(mode) < NightTriggerOrLowest())
        SetDayNightTriggerNight(LowLightGainLimit(mode));
    // Reapplied last, after the mode registers, because SetLighting reads the mode to decide
    // whether to scale the exposures.
    SetLighting(lighting);
}

// A night trigger register of 0 lies below every trigger: no limit is below it.
int TolvikClientInherit1::NightTriggerOrLowest() {
    try {
        return GetDayNightTriggerNight();
    } catch (const ETLParameterUnknown&) {
        return std::numeric_limits<int>::min();
    }
}

// Returns nullopt for a mode with no row.
std::optional<TolvikClientInherit1::LowLightForm> TolvikClientInherit1::LowLightFormFor(int mode) {
    const unsigned model = GetModel();
    const auto& rows = Is5830(model) ? kLowLight5830 : kLowLight;
    const auto row = std::find_if(rows.begin(), rows.end(), [mode](const LowLightRow& r) { return r.mode == mode; });
    if (row == rows.end()) return std::nullopt;
    LowLightForm form{};
    // Example: mode 1 on the 5830 family writes 20, 20, 4 and 2 to registers 7, 90, 11 and 89.
    if (Is5830(model)) {
        // The first value goes to two registers.
        form.count = 4;
        form.registers = {7, 90, 11, 89};
        form.values = {row->values[0], row->values[0], row->values[1], row->values[2]};
        return form;
    }
    // Other models use three registers, per sensor on multisensor models. The fourth slot stays 0,
    // so these forms compare equal to a three-register reading padded with 0.
    form.count = 3;
    if (camera->multisensor)
        form.registers = {SensorRegister(17), SensorRegister(29), SensorRegister(37), 0};
    else
        form.registers = {7, 11, 13, 0};
    form.values = {row->values[0], row->values[1], row->values[2], 0};
    return form;
}

std::optional<TolvikClientInherit1::LowLightForm> TolvikClientInherit1::LowLightFormWritten(int mode) {
    std::optional<LowLightForm> form = LowLightFormFor(mode);
    // The 7300 family writes 12 instead of 20 as the third value of mode 2.
    if (form && mode == 2 && Is7300(GetModel())) form->values[2] = kLowLight7300Mode2Third;
    return form;
}

// ---- Day/night: none on the four-sensor models; the 5830 family has its own registers and scale ----

void TolvikClientInherit1::SetDayNightMode(int v) {
    RejectFourSensor(camera->multisensor);
    RequireInRange(0, 2, v, "must be: 0 <= x <= 2");
    // The 5830 family stores modes 0, 1 and 2 as 0, 512 and 768; other models store the mode
    // itself.
    if (Is5830(GetModel()))
        WriteRegisterOn(kPage3, kDayNightMode5830, kDayNightModes5830[static_cast<std::size_t>(v)]);
    else
        WriteRegisterOn(kPage3, kDayNightMode, v);
}

int TolvikClientInherit1::GetDayNightMode() {
    RejectFourSensor(camera->multisensor);
    if (!Is5830(GetModel())) return ReadRegisterOn(kPage3, kDayNightMode);
    // Besides the values the setter writes, 3, 1536 and 771 are also read as modes 0, 1 and 2.
    switch (ReadRegisterOn(kPage3, kDayNightMode5830)) {
        case 0:
        case 3:
            return 0;
        case 512:
        case 1536:
            return 1;
        case 768:
        case 771:
            return 2;
        default:
            throw ETLParameterUnknown(kUnknown);
    }
}

void TolvikClientInherit1::SetDayNightTriggerNight(int v) {
    if (Is5830(GetModel())) {
        // The value is capped at the current low-light mode's limit, then stored as 2^(v / 2) x 8:
        // 18 in mode 1 becomes 17, stored as about 2896.
        RequireInRange(0, 18, v, "must be: 0 <= x <= 18");
        v = std::min(v, LowLightGainLimit(GetLowLightMode()));
        WriteRegisterOn(kPage3, kTriggerNight5830, TriggerScale(v));
        return;
    }
    RejectFourSensor(camera->multisensor);
    // Other models store the trigger itself, from 64 to 512.
    RequireInRange(64, 512, v, "must be: 64 <= x <= 512");
    WriteRegisterOn(kPage3, kTriggerNight, v);
}

int TolvikClientInherit1::GetDayNightTriggerNight() {
    RejectFourSensor(camera->multisensor);
    if (Is5830(GetModel())) return TriggerFromRegister(ReadRegisterOn(kPage3, kTriggerNight5830));
    return ReadRegisterOn(kPage3, kTriggerNight);  // the register its setter writes, as a plain value
}

void TolvikClientInherit1::SetDayNightTriggerDay(int v) {
    SetPage(kPage3);
    if (Is5830(GetModel())) {
        // The 5830 family's day trigger uses the same scale: 0 is stored as 8 and 6 as 64.
        RequireInRange(0, 6, v, "must be: 0 <= x <= 6");
        WriteRegisterOn(kPage3, kTriggerDay5830, TriggerScale(v));
        return;
    }
    RejectFourSensor(camera->multisensor);
    // Other models store 1 to 4 as is.
    RequireInRange(1, 4, v, "must be: 1 <= x <= 4");
    WriteRegisterOn(kPage3, kTriggerDay, v);
}

int TolvikClientInherit1::GetDayNightTriggerDay() {
    RejectFourSensor(camera->multisensor);
    if (Is5830(GetModel())) return TriggerFromRegister(ReadRegisterOn(kPage3, kTriggerDay5830));
    return ReadRegisterOn(kPage3, kTriggerDay);  // the register its setter writes, as a plain value
}
