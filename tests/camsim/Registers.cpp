/*
 * Seeds a camera's register pages from a Profile and stores them as 256-word pages created on
 * first write. The constructor writes the block-size mark on page 0, and identity, quality, repeat
 * words and the image window on page 3. It writes the sensor size plus an offset on page 4. It
 * then branches: four-sensor models get per-sensor lighting, low-light and zoom registers and full
 * and half windows instead of the single-sensor registers. Get and Set bound the register number,
 * and the repeat helpers decode the repeat word.
 */
#include "tests/camsim/Registers.h"

namespace tessaru::camsim {

namespace {

constexpr unsigned kRepeatUnitMs = 10;
constexpr uint16_t kRepeatTimeoutMask = 0x7FF;
constexpr int kRepeatCountShift = 12;
constexpr unsigned kRepeatFallbackMs = 500;                    // a zero time-out field
// 3 << 12 | 50 is 12338. RepeatCount reads 3 from the top four bits, and RepeatTimeoutMs reads 50
// × 10 = 500 ms from the low eleven.
constexpr uint16_t kRepeatSeed = 3 << kRepeatCountShift | 50;  // 3 packets, 500 ms, until a client sets it
constexpr uint16_t kAutoIrisBit = 0x2;
constexpr uint16_t kLightingFactor = 1;
constexpr int kSensors = 4;
// Low-light registers holding mode 0.
constexpr uint16_t kLowLightModeZero[] = {8, 1, 20};

}  // namespace

Registers::Registers(const Profile& p) {
    using namespace reg;
    Set(kBlockSizePage, kBlockSizeMark, p.largeBlocks ? kLargeBlockMark : 0);

    Set(kMainPage, kModel, p.model);
    Set(kMainPage, kVariant, p.variant);
    Set(kMainPage, kFirmware, p.firmware);
    Set(kMainPage, kCapability, p.capability);
    Set(kMainPage, kProcVersion, p.procVersion);
    Set(kMainPage, kNetVersion, p.netVersion);
    Set(kMainPage, kMiniMark, p.miniCamera ? kMiniValue : 0);
    Set(kMainPage, kAutoIris, p.autoIris ? kAutoIrisBit : 0);
    Set(kMainPage, kDayNight, p.dayNight ? kDayNightValue : 0);
    Set(kMainPage, kQuality, p.quality);
    Set(kMainPage, kResolution, p.resolution);
    Set(kMainPage, kRepeat, kRepeatSeed);
    Set(kMainPage, kFourSensorRepeat, kRepeatSeed);

    Set(kMainPage, kSensorWidth, p.sensorWidth);
    Set(kMainPage, kSensorHeight, p.sensorHeight);
    // The old page stores the sizes plus 7: a 2048 by 1536 sensor reads 2055 and 1543 there.
    Set(kOldSensorPage, kOldSensorWidth, static_cast<uint16_t>(p.sensorWidth + kOldSensorOffset));
    Set(kOldSensorPage, kOldSensorHeight, static_cast<uint16_t>(p.sensorHeight + kOldSensorOffset));
    Set(kMainPage, kImageLeft, p.imageLeft);
    Set(kMainPage, kImageTop, p.imageTop);
    // Right and bottom hold edges, not sizes: a window at left 0 that is 1920 wide reads 1920.
    Set(kMainPage, kImageRight, static_cast<uint16_t>(p.imageLeft + p.imageWidth));
    Set(kMainPage, kImageBottom, static_cast<uint16_t>(p.imageTop + p.imageHeight));
    // The effective model is used here, so a camera reporting 9460/9465 with variant 9680/9685 is
    // judged as its variant.
    const uint16_t model = p.EffectiveModel();
    if (model == 5830 || model == 5835) {
        Set(kMainPage, kBwWidth, p.sensorWidth);
        Set(kMainPage, kBwHeight, p.sensorHeight);
    }

    // The frequency goes in the high byte and factor 1 in the low byte: lighting 50 gives 0x3201.
    const uint16_t lighting = static_cast<uint16_t>(p.lighting << 8 | kLightingFactor);
    if (!IsFourSensor(model)) {
        Set(kMainPage, kLighting, lighting);
        Set(kMainPage, kLowLightA, kLowLightModeZero[0]);
        Set(kMainPage, kLowLightB, kLowLightModeZero[1]);
        Set(kMainPage, kLowLightC, kLowLightModeZero[2]);
        // Other models return here, so their four-sensor registers stay 0. Four-sensor models, in
        // turn, never get kLighting or the single low-light registers.
        return;
    }
    const uint16_t right = static_cast<uint16_t>(p.imageLeft + p.imageWidth);
    const uint16_t bottom = static_cast<uint16_t>(p.imageTop + p.imageHeight);
    Set(kMainPage, kFourSensorLeft, p.imageLeft);
    Set(kMainPage, kFourSensorTop, p.imageTop);
    Set(kMainPage, kFourSensorRight, right);
    Set(kMainPage, kFourSensorBottom, bottom);
    // The half-resolution window halves each edge: a right edge of 1600 becomes 800.
    Set(kMainPage, kFourSensorHalfLeft, static_cast<uint16_t>(p.imageLeft / 2));
    Set(kMainPage, kFourSensorHalfTop, static_cast<uint16_t>(p.imageTop / 2));
    Set(kMainPage, kFourSensorHalfRight, static_cast<uint16_t>(right / 2));
    Set(kMainPage, kFourSensorHalfBottom, static_cast<uint16_t>(bottom / 2));
    // Each sensor's registers sit at consecutive numbers from their base, for example zoom right
    // at 224 to 227. The zoom right and bottom values hold half the image size.
    for (int s = 0; s < kSensors; ++s) {
        Set(kMainPage, kFourSensorZoomRight + s, static_cast<uint16_t>(p.imageWidth / 2));
        Set(kMainPage, kFourSensorZoomBottom + s, static_cast<uint16_t>(p.imageHeight / 2));
        Set(kMainPage, kFourSensorLighting + s, lighting);
        Set(kMainPage, kFourSensorLowLightA + s, kLowLightModeZero[0]);
        Set(kMainPage, kFourSensorLowLightB + s, kLowLightModeZero[1]);
        Set(kMainPage, kFourSensorLowLightC + s, kLowLightModeZero[2]);
    }
}

uint16_t Registers::Get(int page, int number) const {
    auto it = pages_.find(page);
    // Reading an unwritten page or a number outside 0..255 yields 0 rather than failing.
    if (it == pages_.end() || number < 0 || number >= reg::kCount) return 0;
    return it->second[static_cast<size_t>(number)];
}

void Registers::Set(int page, int number, uint16_t value) {
    // Out-of-range numbers are dropped silently. A page is created all zero on its first write, so
    // its other registers read 0, just as an absent page does.
    if (number < 0 || number >= reg::kCount) return;
    auto [it, added] = pages_.try_emplace(page);
    if (added) it->second.fill(0);
    it->second[static_cast<size_t>(number)] = value;
}

unsigned Registers::RepeatTimeoutMs(bool fourSensor) const {
    const uint16_t value = Get(reg::kMainPage, fourSensor ? reg::kFourSensorRepeat : reg::kRepeat);
    const unsigned ms = (value & kRepeatTimeoutMask) * kRepeatUnitMs;
    // A zero time-out field falls back to 500 ms: a word of 0x3000 gives 3 repeats and 500 ms.
    return ms != 0 ? ms : kRepeatFallbackMs;
}

unsigned Registers::RepeatCount(bool fourSensor) const {
    // The shift leaves only the top four bits, so the count runs from 0 to 15.
    return Get(reg::kMainPage, fourSensor ? reg::kFourSensorRepeat : reg::kRepeat) >> kRepeatCountShift;
}

}  // namespace tessaru::camsim
