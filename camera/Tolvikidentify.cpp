// Camera identification: model, firmware, hardware versions and feature flags, the block size,
// the settings cache, and the repeat settings of newer firmware.
#include "camera/Tolvikparams.h"
#include "network/Gidbase.h"

namespace {

constexpr int kSettingsPage = 3;
constexpr int kSystemPage = 0;
constexpr unsigned char kModelRegister = 122;
constexpr unsigned char kFourSensorVariantRegister = 98;
constexpr unsigned char kBlockSizeRegister = 6;  // page 0
// The block size register on page 0 selects the large 2904-byte block only when it reads exactly
// 725; any other value keeps the 1450-byte block.
constexpr unsigned kLargeBlockMarker = 725;
constexpr unsigned kSmallBlockSize = 1450;
constexpr unsigned kLargeBlockSize = 2904;
constexpr unsigned char kVersionRegister = 123;
constexpr unsigned char kMiniCameraRegister = 26;
constexpr unsigned kMiniCameraMarker = 0xAAAA;
constexpr unsigned char kIrisRegister = 80;
constexpr unsigned kAutoIrisBit = 2;
constexpr unsigned char kDayNightRegister = 66;
constexpr unsigned kDayNightMarker = 222;
constexpr unsigned char kCapabilityRegister = 118;
constexpr unsigned char kProcVersionRegister = 120;
constexpr unsigned char kNetVersionRegister = 121;

constexpr unsigned kUnknownModel = TolvikClientInherit1::kUnknownModel;
constexpr unsigned kIdentifyingVersion = 63333;  // stands in the record while identification runs
// These thresholds are compared with camera->version after the default substitution. From 52108
// the capability code is read, from 51617 the older families report processor and network
// versions, and from 61705 the repeat settings are written.
constexpr unsigned kCapabilityFromVersion = 52108;
constexpr unsigned kHardwareVersionsFromVersion = 51617;
constexpr unsigned kRepeatSettingsFromVersion = 61705;
constexpr int kRepeatTimeoutMs = 200;
constexpr int kRepeatPackets = 3;

// The firmware a camera has when it reports none, by model; 7300 and 7305 have no default.
unsigned DefaultVersion(unsigned model) {
    // Used only when the version register reads 0. The 0 returned for other models stays below
    // every threshold, so such a camera gets no capability code and no repeat settings. A 9680
    // defaulting to 62410 gets both.
    if (IsOneOf(model, {4700, 4705, kUnknownModel, 6200, 6205, 5800, 5805})) return 50412;
    if (IsOneOf(model, {5830, 5835})) return 52012;
    if (IsOneOf(model, {9680, 9685, 9460, 9465})) return 62410;
    return 0;
}

}  // namespace

// Resets the record and the block size before any register is read, so the reads below use the
// 1450-byte block until the camera reports its own.
TolvikClientInherit1::Camera TolvikClientInherit1::IdentifyCamera() {
    camera->version = kIdentifyingVersion;
    camera->model = kUnknownModel;
    modelAnswered = false;
    binaryRegisters = false;
    blockSize = kSmallBlockSize;
    pool->SetBlockSize(kSmallBlockSize);
    // The snapshot is taken after the reset, so the change check at the end compares the
    // identified record with these reset values, not with the camera identified before.
    const Camera snapshot = *camera;

    // A camera that cannot tell its model is still identified, as the unknown model.
    try {
        // If this read or the variant read throws GIdException, the model stays unknown and
        // modelAnswered stays false. For a 9460 or 9465, a variant register reading 9680 or 9685
        // replaces the model; any other reading keeps it.
        camera->model = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kModelRegister));
        if (IsOneOf(camera->model, {9460, 9465})) {
            const unsigned variant = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kFourSensorVariantRegister));
            if (IsOneOf(variant, {9680, 9685})) camera->model = variant;
        }
        modelAnswered = true;
    } catch (const GIdException&) {
    }

    // Unlike the model read, this read is not caught, so a failure here ends identification with
    // the exception.
    blockSize = static_cast<unsigned>(ReadRegisterOn(kSystemPage, kBlockSizeRegister)) == kLargeBlockMarker
                    ? kLargeBlockSize
                    : kSmallBlockSize;
    pool->SetBlockSize(blockSize);

    // The flags use the model as read, before unlisted models are replaced by the unknown one
    // below, so modelEndsIn5 and modelEndsIn55 can be set for a camera that is then recorded as
    // unknown.
    const unsigned model = camera->model;
    camera->multisensor = IsOneOf(model, {9680, 9685, 9460, 9465});
    camera->model9680 = IsOneOf(model, {9680, 9685});
    camera->baseModel = IsOneOf(model, {6200, 5800, 7300});
    camera->modelEndsIn5 = model % 10 == 5;
    camera->modelEndsIn55 = model % 100 == 55;
    camera->model5830 = IsOneOf(model, {5830, 5835});
    if (!IsOneOf(model, {4700, 4705, 6200, 6205, 5800, 5805, 5830, 5835, 7300, 7305, 9680, 9685, 9460, 9465}))
        camera->model = kUnknownModel;

    camera->version = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kVersionRegister));
    camera->miniCamera = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kMiniCameraRegister)) == kMiniCameraMarker;
    camera->autoIris = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kIrisRegister)) & kAutoIrisBit;
    camera->dayNight = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kDayNightRegister)) == kDayNightMarker;
    // Example: a 5830 reporting version 0 gets 52012, which is below 52108, so its capability code
    // is not read.
    if (camera->version == 0) camera->version = DefaultVersion(camera->model);
    if (camera->version >= kCapabilityFromVersion)
        camera->capabilityCode = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kCapabilityRegister));

    // The 5830 and four-sensor families always report processor and network versions, and the
    // older families only from firmware 51617. All others get 0, so no values from an earlier
    // camera remain.
    const bool hardwareVersions = IsOneOf(camera->model, {5830, 5835, 9680, 9685, 9460, 9465}) ||
                                  (IsOneOf(camera->model, {4700, 4705, 6200, 6205, 5800, 5805, 7300, 7305}) &&
                                   camera->version >= kHardwareVersionsFromVersion);
    if (hardwareVersions) {
        camera->procVersion = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kProcVersionRegister));
        camera->netVersion = static_cast<unsigned>(ReadRegisterOn(kSettingsPage, kNetVersionRegister));
    } else {
        camera->procVersion = 0;
        camera->netVersion = 0;
    }

    // Runs before the geometry and parameter reads below, which consult the updated record through
    // Available and SensorSizeMax.
    if (Camera::Differs(snapshot, *camera)) OnCameraChanged();

    // Four-sensor cameras skip these reads, so their geometry, window size, quality and resolution
    // keep whatever values they held.
    if (!camera->multisensor) {
        ReadSensorGeometry();
        if (Available::IsSupported(cpWINDOW_WIDTH, *camera)) {
            imageWidth = GetWindowWidth();
            imageHeight = GetWindowHeight();
        }
        if (Available::IsSupported(cpQUALITY, *camera)) quality = GetQuality();
        if (Available::IsSupported(cpRESOLUTION, *camera)) resolution = GetResolution();
    }

    // Only ETLParameterUnknown falls back to 0; any other exception leaves identification.
    try {
        lighting = GetLighting();
    } catch (const ETLParameterUnknown&) {
        lighting = 0;
    }

    // The timeout setter keeps the stored packet count and the packet setter keeps the stored
    // timeout, so after both calls the register holds 3 packets and 200 ms.
    if (camera->version >= kRepeatSettingsFromVersion) {
        SetRepeatTimeout(kRepeatTimeoutMs);
        SetRepeatPackets(kRepeatPackets);
    }
    return *camera;
}

// Each sensor edge falls back on its own when unsupported: offsets to 0, sizes to the model's
// maximum. The four bw values fall back together, so one unsupported read zeroes all of them, even
// those already read.
void TolvikClientInherit1::ReadSensorGeometry() {
    try {
        sensorLeft = GetSensorLeft();
    } catch (const ETLNotSupported&) {
        sensorLeft = 0;
    }
    try {
        sensorTop = GetSensorTop();
    } catch (const ETLNotSupported&) {
        sensorTop = 0;
    }
    try {
        sensorWidth = GetSensorWidth();
    } catch (const ETLNotSupported&) {
        sensorWidth = static_cast<int>(SensorSizeMax::MaxWidth(*camera));
    }
    try {
        sensorHeight = GetSensorHeight();
    } catch (const ETLNotSupported&) {
        sensorHeight = static_cast<int>(SensorSizeMax::MaxHeight(*camera));
    }
    try {
        bwLeft = GetBwLeft();
        bwTop = GetBwTop();
        bwWidth = GetBwWidth();
        bwHeight = GetBwHeight();
    } catch (const ETLNotSupported&) {
        bwLeft = bwTop = bwWidth = bwHeight = 0;
    }
}
