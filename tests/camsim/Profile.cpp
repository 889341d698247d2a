/*
 * Holds per-model facts for the simulated camera and builds Profile values from them. Profile::For
 * maps a requested model to the number it reports plus a variant, then copies sensor and image
 * sizes from the kGeometry row of the requested model, or from the row of 2000 if there is none.
 * EffectiveModel reverses that mapping. The free functions answer per-model questions and list
 * firmware versions on both sides of each mark for case tables.
 */
#include "tests/camsim/Profile.h"

#include <algorithm>

namespace tessaru::camsim {

namespace {

struct ModelGeometry {
    uint16_t model;
    uint16_t sensorWidth, sensorHeight;  // largest sensor window of the model
    uint16_t imageWidth, imageHeight;    // the image window a camera of the model comes with
};

// Sensor maxima per model; the image windows are the default picture sizes a client assumes.
constexpr ModelGeometry kGeometry[] = {
    {4700, 1280, 1024, 1280, 1024}, {4705, 1280, 1024, 1280, 1024}, {2000, 1536, 1140, 1520, 1140},
    {6200, 1600, 1200, 1600, 1200}, {6205, 1600, 1200, 1600, 1200}, {5800, 2048, 1536, 1920, 1200},
    {5805, 2048, 1536, 1920, 1200}, {5830, 2048, 1536, 2048, 1536}, {5835, 2048, 1536, 2048, 1536},
    {7300, 2592, 1944, 2560, 1600}, {7305, 2592, 1944, 2560, 1600}, {9680, 1600, 1200, 1600, 1200},
    {9685, 1600, 1200, 1600, 1200}, {9460, 1600, 1200, 1600, 1200}, {9465, 1600, 1200, 1600, 1200},
};

constexpr uint16_t kUnknownModel = 2000;

}  // namespace

namespace firmware {
std::vector<uint16_t> Marks() {
    // The list is versions 0, 192 and 193, then each later mark's predecessor and the mark itself
    // in order (40819, 40820, 41228, 41229 and so on), 17 values in all.
    std::vector<uint16_t> marks = {kReportsNone, kFixedQualityLast, kFixedQualityLast + 1};
    for (uint16_t mark :
         {kTrailer, kFineQuality, kHardwareVersions, kCapability, kTrailerRectangle, kRepeatSettings, kGamma}) {
        marks.push_back(static_cast<uint16_t>(mark - 1));
        marks.push_back(mark);
    }
    return marks;
}
}  // namespace firmware

std::vector<uint16_t> ModelNumbers() {
    std::vector<uint16_t> models;
    for (const auto& g : kGeometry) models.push_back(g.model);
    return models;
}

bool IsFourSensor(uint16_t model) { return model == 9680 || model == 9685 || model == 9460 || model == 9465; }

uint16_t FirmwareAssumed(uint16_t model, uint16_t reported) {
    constexpr uint16_t kOlderDefault = 50412, kBlackWhiteDefault = 52012, kFourSensorDefault = 62410;
    // A nonzero report is taken as is. Only 0 falls back to a per-model default, and 7300 and 7305
    // stay at 0 even then.
    if (reported != 0) return reported;
    if (model == 7300 || model == 7305) return 0;
    if (model == 5830 || model == 5835) return kBlackWhiteDefault;
    if (IsFourSensor(model)) return kFourSensorDefault;
    return kOlderDefault;
}

bool HasH264(uint16_t model) {
    for (uint16_t m : {4705, 6205, 5805, 5835, 7305, 9685, 9465}) {
        if (model == m) return true;
    }
    return false;
}

Profile Profile::For(uint16_t model, uint16_t firmwareVersion) {
    Profile p;
    p.firmware = firmwareVersion;
    // The 9680 and 9685 report themselves as 9460 and 9465 and name their variant in register 98.
    if (model == 9680 || model == 9685) {
        p.model = static_cast<uint16_t>(model == 9680 ? 9460 : 9465);
        p.variant = model;
    } else {
        p.model = model;
    }
    // Geometry is looked up by the requested number, so a 9680 gets its own row even though it
    // reports 9460.
    const auto* g = std::find_if(std::begin(kGeometry), std::end(kGeometry),
                                 [model](const ModelGeometry& row) { return row.model == model; });
    // An unknown number such as 1234 gets the 2000 row: sensor 1536 by 1140, image 1520 by 1140.
    if (g == std::end(kGeometry)) {
        g = std::find_if(std::begin(kGeometry), std::end(kGeometry),
                         [](const ModelGeometry& row) { return row.model == kUnknownModel; });
    }
    p.sensorWidth = g->sensorWidth;
    p.sensorHeight = g->sensorHeight;
    p.imageWidth = g->imageWidth;
    p.imageHeight = g->imageHeight;
    return p;
}

uint16_t Profile::EffectiveModel() const {
    // Only the two remapped pairs resolve to their variant; a 9460 with variant 0 stays 9460.
    return (model == 9460 || model == 9465) && (variant == 9680 || variant == 9685) ? variant : model;
}

}  // namespace tessaru::camsim
