// The simulated camera's register memory: 16-bit values by page and 8-bit register number, seeded from a profile.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "tests/camsim/Profile.h"

namespace tessaru::camsim {

// Register numbers a camera gives meaning to.
namespace reg {
constexpr int kBlockSizePage = 0;
constexpr int kBlockSizeMark = 6;  // reads 725 on cameras that take 2904-byte blocks
constexpr uint16_t kLargeBlockMark = 725;

constexpr int kUpgradePage = 2;
constexpr int kFirmwareWord = 25;  // receives the firmware word stream
constexpr int kUpgradeReset = 26;  // written 0 before a stream: starts a new one

constexpr int kMainPage = 3;
constexpr int kMiniMark = 26;  // 0xAAAA on mini cameras
constexpr uint16_t kMiniValue = 0xAAAA;
constexpr int kLowLightA = 7, kLowLightB = 11, kLowLightC = 13;
constexpr int kFourSensorLowLightA = 17, kFourSensorLowLightB = 29, kFourSensorLowLightC = 37;
constexpr int kLighting = 37;  // frequency in the high byte, factor in the low byte
constexpr int kDayNight = 66;  // 222 on day/night cameras
constexpr uint16_t kDayNightValue = 222;
constexpr int kSensorLeft = 70, kSensorTop = 71, kSensorWidth = 72, kSensorHeight = 73;
constexpr int kRepeat = 79;  // bits 0-10 time-out in 10 ms, bits 12-15 repeated packets
constexpr int kFourSensorRepeat = 96;
constexpr int kAutoIris = 80;  // bit 1
constexpr int kBwLeft = 81, kBwTop = 82, kBwWidth = 83, kBwHeight = 84;
constexpr int kVariant = 98;
constexpr int kImageLeft = 103, kImageTop = 104, kImageRight = 105, kImageBottom = 106;
constexpr int kQuality = 107;
constexpr int kResolution = 108;
constexpr int kGuard = 112;
constexpr int kCapability = 118;
constexpr int kResult = 119;  // bit 0: the last upgrade succeeded
constexpr int kProcVersion = 120;
constexpr int kNetVersion = 121;
constexpr int kModel = 122;
constexpr int kFirmware = 123;
constexpr int kCommand = 126;
constexpr int kPageSelect = 127;  // binary form: selects the page of later accesses
constexpr int kFourSensorLeft = 212, kFourSensorRight = 213, kFourSensorTop = 214, kFourSensorBottom = 215;
constexpr int kFourSensorHalfLeft = 216, kFourSensorHalfRight = 217, kFourSensorHalfTop = 218,
              kFourSensorHalfBottom = 219;
constexpr int kFourSensorZoomLeft = 220, kFourSensorZoomRight = 224, kFourSensorZoomTop = 228,
              kFourSensorZoomBottom = 232;
constexpr int kFourSensorLighting = 241;

constexpr int kOldSensorPage = 4;  // firmware below 51617 keeps the sensor size here, plus 7
constexpr int kOldSensorHeight = 3, kOldSensorWidth = 4;
constexpr int kOldSensorOffset = 7;

constexpr uint16_t kFirmwareBurn = 160;
constexpr uint16_t kHardwareBurn = 144;

constexpr int kCount = 256;
constexpr int kMaxPage = 255;
}  // namespace reg

class Registers {
public:
    explicit Registers(const Profile& profile);

    uint16_t Get(int page, int number) const;
    void Set(int page, int number, uint16_t value);

    // The repeat setting: how long to wait for an acknowledgement, and how often to send a packet again.
    unsigned RepeatTimeoutMs(bool fourSensor) const;
    unsigned RepeatCount(bool fourSensor) const;

private:
    std::map<int, std::array<uint16_t, reg::kCount>> pages_;
};

}  // namespace tessaru::camsim
