// The parameters identification reads or writes besides the windows: mains lighting, low-light mode,
// lighting factor, quality, resolution and the repeat settings.
#include <array>

#include "camera/Tolvikparams.h"

namespace {

constexpr int kSettingsPage = 3;
constexpr unsigned char kLightingRegister = 37;             // high byte: mains frequency; low byte: lighting factor
constexpr unsigned char kLightingRegisterFourSensor = 241;  // one per sensor
constexpr unsigned char kQualityRegister = 107;
constexpr unsigned char kResolutionRegister = 108;
constexpr unsigned char kRepeatRegister = 79;
constexpr unsigned char kRepeatRegisterFourSensor = 96;  // one for all sensors
constexpr unsigned char kExposureGainRegister = 4;       // the two registers whose product model 6200 limits
constexpr unsigned char kExposureTimeRegister = 7;

constexpr unsigned kLowByte = 0x00FF;
constexpr unsigned kRepeatTimeoutMask = 0x07FF;  // tens of milliseconds; bit 11 stays 0
constexpr unsigned kRepeatPacketsShift = 12;
constexpr unsigned kExposureProductMax = 16383;
constexpr int kLowLightModeUnmatched = 3;
// The modes GetLowLightMode tries, in this order; 3 is not among them and is what it reports when
// nothing matches.
constexpr std::array<int, 5> kLowLightModes{0, 1, 2, 4, 5};
constexpr int kLowLightModeFactor = 4;  // the mode in which the lighting factor scales the exposure

bool Is5830(unsigned model) { return model == 5830 || model == 5835; }

}  // namespace

// Four-sensor models pick their register through SensorRegister from base 241; others use register
// 37.
unsigned char TolvikClientInherit1::LightingRegister() const {
    return FourSensor() ? SensorRegister(kLightingRegisterFourSensor) : kLightingRegister;
}

// Reads the low-light mode before writing, because mode 4 scales each exposure by the lighting
// factor. For each register and coefficient in the model's row, the coefficient is scaled by the
// sensor width, or by the bw width for the 5830 family's bw register, and written once per sensor.
// A model without a row only updates the cached lighting.
void TolvikClientInherit1::SetLighting(int hz) {
    RequireOneOf({50, 60}, hz, "lighting must be 50 or 60");
    const int hzIndex = hz == 50 ? 0 : 1;
    const int mode = GetLowLightMode();
    SetPage(kSettingsPage);
    const unsigned model = camera->model;
    if (LightingCoefs::HasRow(hzIndex, model)) {
        const int sensors = FourSensor() ? 4 : 1;
        for (const auto& [reg, coefficient] : *LightingCoefs::Row(hzIndex, model)) {
            const int width = Is5830(model) && reg == kLightingRegisterBw ? bwWidth : sensorWidth;
            const int c = LightingCoefs::Compute(coefficient, width);
            for (int s = 0; s < sensors; ++s) {
                const unsigned char lightingReg =
                    static_cast<unsigned char>(FourSensor() ? kLightingRegisterFourSensor + s : kLightingRegister);
                const unsigned char exposureReg = static_cast<unsigned char>(reg + s);
                // Mode 4 keeps the factor in the low byte and scales the exposure: a computed
                // value of 500 with factor 3 becomes 150.
                if (mode == kLowLightModeFactor) {
                    const int factor = ReadFieldOn(kSettingsPage, lightingReg, kLowByte);
                    // The high byte holds the frequency: 50 Hz with factor 3 gives 12803, which
                    // GetLighting shifts back to 50.
                    WriteRegisterOn(kSettingsPage, lightingReg, hz * 256 + factor);
                    WriteRegisterOn(kSettingsPage, exposureReg, RoundHalfUp(c * factor * 0.1L));
                } else {
                    // In the other modes the low byte becomes 1 when the whole register read
                    // nonzero, else 0, and the exposure is written unscaled.
                    const bool factorSet = ReadRegisterOn(kSettingsPage, lightingReg) != 0;
                    WriteRegisterOn(kSettingsPage, lightingReg, hz * 256 + (factorSet ? 1 : 0));
                    WriteRegisterOn(kSettingsPage, exposureReg, c);
                }
            }
        }
    }
    lighting = hz;
    if (model == 6200) LimitExposureProduct();
}

// Keeps gain times time at most 16383: gain 100 and time 200 give 20000, so time becomes 163. A
// gain of 0 gives a product of 0 and never reaches the division.
void TolvikClientInherit1::LimitExposureProduct() {
    const unsigned gain = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kExposureGainRegister));
    const unsigned time = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kExposureTimeRegister));
    if (gain * time > kExposureProductMax)
        WriteRegisterOn(kSettingsPage, kExposureTimeRegister, kExposureProductMax / gain);
}

int TolvikClientInherit1::GetLighting() { return ReadRegisterOn(kSettingsPage, LightingRegister()) >> 8; }

// Mode 0's form supplies the registers. Unused slots stay 0, matching the zero padding of the
// forms, and a reading that matches neither a table form nor its written variant gives 3.
int TolvikClientInherit1::GetLowLightMode() {
    // Every mode lives in the same registers: read them once, in the order the mode setter writes them.
    const LowLightForm held = *LowLightFormFor(0);
    std::array<unsigned, 4> values{};
    for (std::size_t i = 0; i < held.count; ++i)
        values[i] = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, held.registers[i]));
    for (int mode : kLowLightModes)
        if (LowLightFormFor(mode)->values == values || LowLightFormWritten(mode)->values == values) return mode;
    return kLowLightModeUnmatched;
}

// Writes the factor into the low byte, then reapplies the cached lighting so the exposures are
// recomputed with the new factor.
void TolvikClientInherit1::SetLightingFactor(int factor) {
    RequireInRange(1, 80, factor, "1 <= x <= 80");
    WriteFieldOn(kSettingsPage, LightingRegister(), kLowByte, static_cast<unsigned>(factor));
    SetLighting(lighting);
}

// Returns 1 when the whole register, frequency byte included, is nonzero, else 0.
int TolvikClientInherit1::GetLightingFactor() { return ReadRegisterOn(kSettingsPage, LightingRegister()) != 0 ? 1 : 0; }

void TolvikClientInherit1::SetQuality(int level) {
    RequireInRange(1, 21, level, "1 <= quality <= 21");
    WriteRegisterOn(kSettingsPage, kQualityRegister, level);
    quality = level;
}

int TolvikClientInherit1::GetQuality() { return ReadRegisterOn(kSettingsPage, kQualityRegister); }

// Four-sensor models only cache the resolution; no register is written, and GetResolution returns
// the cached value.
void TolvikClientInherit1::SetResolution(int r) {
    SetPage(kSettingsPage);
    if (FourSensor()) {
        RequireOneOf({imFULL, imHALF, imZOOM}, r, "resolution must be imFULL, imHALF or imZOOM");
        multisensorResolution = r;
        return;
    }
    WriteRegisterOn(kSettingsPage, kResolutionRegister, r);
    resolution = r;
}

int TolvikClientInherit1::GetResolution() {
    if (FourSensor()) return multisensorResolution;
    return ReadRegisterOn(kSettingsPage, kResolutionRegister);
}

unsigned char TolvikClientInherit1::RepeatRegister() const {
    return FourSensor() ? kRepeatRegisterFourSensor : kRepeatRegister;
}

// Packets go in bits 12 and up, and the timeout in tens of milliseconds in the low 11 bits: 3
// packets and 200 ms give 12288 + 20 = 12308. Milliseconds are truncated, so 205 ms reads back as
// 200; 3000 ms stores 300, inside the mask.
void TolvikClientInherit1::WriteRepeat(int packets, int timeoutMs) {
    WriteRegisterOn(kSettingsPage, RepeatRegister(),
                    (packets << kRepeatPacketsShift) + ((timeoutMs / 10) & kRepeatTimeoutMask));
}

// Reads the current packet count first so writing the timeout leaves it unchanged;
// SetRepeatPackets does the same for the timeout.
void TolvikClientInherit1::SetRepeatTimeout(int ms) {
    RequireInRange(0, 3000, ms, "0 <= x <= 3000");
    WriteRepeat(GetRepeatPackets(), ms);
}

void TolvikClientInherit1::SetRepeatPackets(int count) {
    RequireInRange(0, 5, count, "0 <= x <= 5");
    WriteRepeat(count, GetRepeatTimeout());
}

int TolvikClientInherit1::GetRepeatTimeout() {
    return ReadFieldOn(kSettingsPage, RepeatRegister(), kRepeatTimeoutMask) * 10;
}

int TolvikClientInherit1::GetRepeatPackets() {
    return ReadRegisterOn(kSettingsPage, RepeatRegister()) >> kRepeatPacketsShift;
}
