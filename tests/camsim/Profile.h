// What a simulated camera is: its model facts, firmware, addresses and how it behaves around an upgrade.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaru::camsim {

using Mac = std::array<uint8_t, 6>;

// Firmware versions at which a client treats a camera differently; a profile for each side of each mark.
namespace firmware {
constexpr uint16_t kReportsNone = 0;           // the client then assumes a default per model
constexpr uint16_t kFixedQualityLast = 192;    // up to here the client fixes its quality levels
constexpr uint16_t kTrailer = 40820;           // trailer read from here on
constexpr uint16_t kFineQuality = 41229;       // 25 quality levels from here on, 5 below
constexpr uint16_t kHardwareVersions = 51617;  // processor and network versions, sensor size on page 3
constexpr uint16_t kCapability = 52108;        // capability code read from here on
constexpr uint16_t kTrailerRectangle = 61315;  // trailer bytes 80 to 89 read from here on
constexpr uint16_t kRepeatSettings = 61705;    // repeat settings written from here on
constexpr uint16_t kGamma = 64001;
constexpr uint16_t kCurrent = kGamma;
// Each mark and the version just below it, for tables of cases.
std::vector<uint16_t> Marks();
}  // namespace firmware

// The 15 model numbers of the per-model tables; 2000 stands for a model the client does not know.
std::vector<uint16_t> ModelNumbers();
bool IsFourSensor(uint16_t model);
// The firmware a camera that reports version 0 really runs: the version a client assumes for its model.
uint16_t FirmwareAssumed(uint16_t model, uint16_t reported);
bool HasH264(uint16_t model);

struct Profile {
    // Identity, seeded into page 3.
    uint16_t model = 5800;                   // register 122
    uint16_t variant = 0;                    // register 98: 9680/9685 behind a reported 9460/9465
    uint16_t firmware = firmware::kCurrent;  // register 123
    uint16_t capability = 5;                 // register 118
    uint16_t procVersion = 300;              // register 120
    uint16_t netVersion = 200;               // register 121
    bool largeBlocks = false;                // page 0 register 6 reads 725: the client then asks 2904-byte blocks
    bool miniCamera = false;                 // register 26 reads 0xAAAA
    bool autoIris = false;                   // register 80 bit 1
    bool dayNight = false;                   // register 66 reads 222

    // Geometry in sensor pixels; the image window is what a picture shows.
    uint16_t sensorWidth = 2048, sensorHeight = 1536;
    uint16_t imageLeft = 0, imageTop = 0, imageWidth = 1920, imageHeight = 1200;
    uint16_t quality = 3;     // register 107, the level of the quantisation
    uint16_t resolution = 0;  // register 108: 0 full, 1 half
    uint16_t lighting = 50;   // high byte of register 37

    std::string address = "127.0.0.2";
    Mac mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

    // Upgrades: quiet time after a burn command, outcome and the versions it comes back with (0: one more).
    unsigned firmwareQuietMs = 3000;
    unsigned hardwareQuietMs = 3000;
    bool upgradeSucceeds = true;  // page 3 register 119 bit 0 after the comeback
    bool comesBack = true;        // false: silent for good after a burn command
    bool answersCommand = true;   // false: goes quiet before answering the command write
    uint16_t firmwareAfter = 0;
    uint16_t procAfter = 0;
    uint16_t netAfter = 0;
    std::optional<uint16_t> guardWord;  // when set, a command only counts after this word in register 112

    // Pictures.
    bool h264StartCode = true;      // H.264 data begin with a start code and NAL header, else with the slice
    bool resetAtStart = false;      // the first picture reports a reset, as after a power-on
    bool zeroWidthTrailer = false;  // as some 5800s: 2048-pixel-wide pictures whose trailer gives width 0

    // A request that comes while another client's transfer is still running goes unanswered, as on a camera that
    // serves one transfer at a time.
    bool oneTransferAtATime = false;

    // A profile for a model and firmware with that model's geometry; unknown model numbers get the geometry of 2000.
    static Profile For(uint16_t model, uint16_t firmwareVersion = firmware::kCurrent);
    // The model a client ends up with: the variant behind a reported 9460/9465, else the reported model.
    uint16_t EffectiveModel() const;
};

}  // namespace tessaru::camsim
