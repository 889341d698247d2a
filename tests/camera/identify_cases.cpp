/*
 * Builds the shared list of identification cases that the in-memory and the socket tests both
 * replay. Each case gives a simulated camera, the exact register requests identification must
 * make, the record it must fill and any refusal. Request names come from GetRegName and
 * SetRegName, so a logged request matches only when page, register and, for writes, the value
 * agree. The request groups are spliced with Join in the order the camera must see them, so moving
 * a group changes the expected order, not just the set.
 */
#include "tests/camera/identify_cases.h"

namespace {

using Requests = std::vector<std::string>;

// Shorthand for a read name. W below also carries the value written, so 3 * 4096 + 20, which is
// 12308, must match exactly.
std::string R(int page, int reg) { return GetRegName(page, reg); }
std::string W(int page, int reg, int value) { return SetRegName(page, reg, value); }

// Concatenates the groups in argument order. An empty group adds nothing, so a case skips a step
// by leaving its group out.
Requests Join(std::initializer_list<Requests> parts) {
    Requests all;
    for (const Requests& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Model, then the block size mark, then version and the three flags.
Requests Start(bool fourSensorReport = false) {
    Requests r{R(3, 122)};
    // Only the four-sensor cases read register 98, and they read it straight after the model,
    // before the block size mark.
    if (fourSensorReport) r.push_back(R(3, 98));
    return Join({r, {R(0, 6), R(3, 123), R(3, 26), R(3, 80), R(3, 66)}});
}
const Requests kCapability{R(3, 118)};
const Requests kHardware{R(3, 120), R(3, 121)};
const Requests kGeometry{R(3, 70), R(3, 71), R(3, 72), R(3, 73), R(3, 81), R(3, 82), R(3, 83), R(3, 84)};
// Differs from kGeometry only in its third and fourth reads, which come from page 4 registers 4
// and 3 in that order. The 51616 case and the unknown-model case expect this list.
const Requests kOldGeometry{R(3, 70), R(3, 71), R(4, 4), R(4, 3), R(3, 81), R(3, 82), R(3, 83), R(3, 84)};
const Requests kImageQualityResolution{R(3, 105), R(3, 103), R(3, 106), R(3, 104), R(3, 107), R(3, 108)};
const Requests kLighting{R(3, 37)};
// 200 ms beside the packets found, then 3 packets beside the time-out just written.
const Requests kRepeat{R(3, 79), W(3, 79, 3 * 4096 + 20), R(3, 79), W(3, 79, 3 * 4096 + 20)};
// Follows the same read, write, read, write pattern as kRepeat, but on register 96. The
// four-sensor cases use it in place of kRepeat.
const Requests kFourSensorRepeat{R(3, 96), W(3, 96, 3 * 4096 + 20), R(3, 96), W(3, 96, 3 * 4096 + 20)};

}  // namespace

// Built once on the first call and returned by reference, so both tests see the same objects. A
// case that leaves out blockSize expects 1450 on every request; the first case sets 2904 because
// its camera reports large blocks. Firmware boundaries come in pairs: 51616 against 51617 for the
// hardware versions, 52107 against 52108 for the capability code and image window, and 61704
// against 61705 for the repeat writes.
const std::vector<IdentifyCase>& IdentifyCases() {
    // record: model, version, capability, hardware versions, mini, base, ends in 5, ends in 55, four sensors,
    // 9680, 5830.
    static const std::vector<IdentifyCase> cases{
        {"5800 at 62000 asking for large blocks",
         {.model = 5800, .firmware = 62000, .largeBlocks = true},
         Join({Start(), kCapability, kHardware, kGeometry, kImageQualityResolution, kLighting, kRepeat}),
         {5800, 62000, 5, true, 0, 1, 0, 0, 0, 0, 0},
         2904},
        {"6200 at 51616: no hardware versions, sensor size on page 4",
         {.model = 6200, .firmware = 51616},
         Join({Start(), kOldGeometry, kLighting}),
         {6200, 51616, 0, false, 0, 1, 0, 0, 0, 0, 0}},
        {"6200 at 51617: hardware versions, sensor size on page 3",
         {.model = 6200, .firmware = 51617},
         Join({Start(), kHardware, kGeometry, kLighting}),
         {6200, 51617, 0, true, 0, 1, 0, 0, 0, 0, 0}},
        {"9460 whose register 98 reads 9685, firmware 0",
         {.model = 9460, .variant = 9685, .firmware = 0},
         Join({Start(true), kCapability, kHardware, {R(3, 241)}, kFourSensorRepeat}),
         {9685, 62410, 5, true, 0, 0, 1, 0, 1, 1, 0}},
        {"9460 whose register 98 reads 0 stays 9460",
         {.model = 9460, .variant = 0, .firmware = 0},
         Join({Start(true), kCapability, kHardware, {R(3, 241)}, kFourSensorRepeat}),
         {9460, 62410, 5, true, 0, 0, 0, 0, 1, 0, 0}},
        {"an unknown 4755 becomes 2000 at the default firmware",
         {.model = 4755, .firmware = 0},
         Join({Start(), kOldGeometry, kLighting}),
         {2000, 50412, 0, false, 0, 0, 1, 1, 0, 0, 0}},
        {"no answer to the model read: model 2000",
         {.model = 5800, .firmware = 62000, .dropModelReply = true},
         Join({Start(), kCapability, kGeometry, kLighting, kRepeat}),
         {2000, 62000, 5, false, 0, 0, 0, 0, 0, 0, 0}},
        {"52107 keeps the capability code it had",
         {.model = 6200, .firmware = 52107},
         Join({Start(), kHardware, kGeometry, kLighting}),
         {6200, 52107, 0, true, 0, 1, 0, 0, 0, 0, 0}},
        {"52108 reads the capability code, then the image window",
         {.model = 6200, .firmware = 52108},
         Join({Start(), kCapability, kHardware, kGeometry, kImageQualityResolution, kLighting}),
         {6200, 52108, 5, true, 0, 1, 0, 0, 0, 0, 0}},
        {"61704 leaves the repeat settings",
         {.model = 6200, .firmware = 61704},
         Join({Start(), kCapability, kHardware, kGeometry, kImageQualityResolution, kLighting}),
         {6200, 61704, 5, true, 0, 1, 0, 0, 0, 0, 0}},
        {"61705 writes the repeat settings",
         {.model = 6200, .firmware = 61705},
         Join({Start(), kCapability, kHardware, kGeometry, kImageQualityResolution, kLighting, kRepeat}),
         {6200, 61705, 5, true, 0, 1, 0, 0, 0, 0, 0}},
        {"7300 reporting firmware 0 stops at the sensor width",
         {.model = 7300, .firmware = 0},
         Join({Start(), {R(3, 70), R(3, 71)}}),
         {7300, 0, 0, false, 0, 1, 0, 0, 0, 0, 0},
         1450,
         Refusal::cameraUnknown,
         "Version of camera is unknown"},
        {"a mini camera",
         {.model = 4700, .firmware = 62000, .miniCamera = true},
         Join({Start(), kCapability, kHardware, kGeometry, kImageQualityResolution, kLighting, kRepeat}),
         {4700, 62000, 5, true, 1, 0, 0, 0, 0, 0, 0}},
    };
    return cases;
}
