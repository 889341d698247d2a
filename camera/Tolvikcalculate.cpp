// TolvikCalculate: construction and the reaction to a changed camera.
#include "camera/Tolvikcalculate.h"

#include <algorithm>
#include <utility>

namespace {

// The range ClampQuality holds to: 0 becomes 1, 30 becomes 21.
constexpr int kMinQuality = 1, kMaxQuality = 21;

// The picture size a model starts with when the client has none yet.
std::pair<int, int> DefaultPictureSize(unsigned model) {
    switch (model) {
        case 4700:
        case 4705:
            return {1280, 1024};
        case 2000:
            return {1520, 1144};
        case 6200:
        case 6205:
            return {1600, 1200};
        case 5800:
        case 5805:
            return {1920, 1200};
        case 7300:
        case 7305:
            return {2560, 1600};
        default:
            return {0, 0};
    }
}

}  // namespace

TolvikCalculate::TolvikCalculate(int context, const TolvikTransferFactory& factory)
    : TolvikClientInherit1(context, factory), jpegQuality(std::make_unique<Quality>()) {}

TolvikCalculate::~TolvikCalculate() = default;

int TolvikCalculate::ClampQuality(int level) { return std::clamp(level, kMinQuality, kMaxQuality); }

void TolvikCalculate::OnCameraChanged() {
    // The quality state is re-keyed on the new camera first; the fixed levels below are written
    // into it afterwards.
    jpegQuality->SetVersion(*camera);
    // Firmware 192 or older gets fixed levels: 3 for full pictures, 5 for half and zoom.
    if (GetVersion() <= kFiveLevelFirmware) {
        jpegQuality->SetQuality(imFULL, 3);
        jpegQuality->SetQuality(imHALF, 5);
        jpegQuality->SetQuality(imZOOM, 5);
    }
    // A default applies only when a dimension is 0 and the model is known; an unknown model
    // returns {0, 0} and leaves the size alone.
    if (width == 0 || height == 0) {
        const auto [w, h] = DefaultPictureSize(camera->model);
        if (w != 0) {
            width = w;
            height = h;
        }
    }
    const int sensorW = GetSensorWidth();
    const int sensorH = GetSensorHeight();
    // The size is then held to the sensor: a 5800's default 1920 x 1200 on a sensor reporting 1600
    // wide becomes 1600 x 1200.
    width = std::min(width, sensorW);
    height = std::min(height, sensorH);
}
