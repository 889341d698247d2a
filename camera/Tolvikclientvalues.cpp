// Camera parameters the image client keeps for itself: quality levels per resolution, client value and flag, picture
// size.
#include "camera/Tolvikparams.h"

namespace {

constexpr int kPage3 = 3;
constexpr unsigned char kQualityFullRegister = 237, kQualityHalfRegister = 238, kQualityZoomRegister = 239;
constexpr int kMinWidth = 320, kMinHeight = 240;

}  // namespace

// The level is clamped first. A multisensor camera gets it in its page 3 register, with no
// firmware test. Any other camera needs firmware above kFiveLevelFirmware and keeps the level in
// the JPEG quality table for that resolution. An unidentified single-sensor camera therefore
// throws ETLCameraUnknown from GetVersion().
void TolvikCalculate::SetImageQuality(IMAGE_RESOLUTION res, unsigned char reg, int v, const char* refusal) {
    v = ClampQuality(v);
    if (camera->multisensor) {
        WriteRegisterOn(kPage3, reg, v);
        return;
    }
    if (GetVersion() <= kFiveLevelFirmware) throw ETLNotSupported(refusal);
    jpegQuality->SetQuality(res, v);
}

// The choice here follows FourSensor(), the model-number test: it reads the page 3 register or the
// JPEG quality table's level for the resolution.
int TolvikCalculate::GetImageQuality(IMAGE_RESOLUTION res, unsigned char reg) {
    if (FourSensor()) return ReadRegisterOn(kPage3, reg);
    return jpegQuality->GetQuality(res);
}

void TolvikCalculate::QualityFull(int v) {
    SetImageQuality(imFULL, kQualityFullRegister, v, "QualityFull() is not supported by this firmware version");
}
int TolvikCalculate::GetQualityFull() { return GetImageQuality(imFULL, kQualityFullRegister); }

void TolvikCalculate::QualityHalf(int v) {
    SetImageQuality(imHALF, kQualityHalfRegister, v, "QualityHalf() is not supported by this firmware version");
}
int TolvikCalculate::GetQualityHalf() { return GetImageQuality(imHALF, kQualityHalfRegister); }

void TolvikCalculate::QualityZoom(int v) {
    SetImageQuality(imZOOM, kQualityZoomRegister, v, "QualityZoom() is not supported by this firmware version");
}
int TolvikCalculate::GetQualityZoom() { return GetImageQuality(imZOOM, kQualityZoomRegister); }

void TolvikCalculate::SetClientValue(int v) { clientValue = v; }
int TolvikCalculate::GetClientValue() { return clientValue; }

// Any nonzero value is stored as true, so setting 5 reads back as 1.
void TolvikCalculate::SetClientFlag(int v) { clientFlag = v != 0; }
int TolvikCalculate::GetClientFlag() { return clientFlag ? 1 : 0; }

// Checked by RequireInRange against 320 and the model's maximum width before it is stored; only
// the client keeps the width, and nothing is written to the camera.
void TolvikCalculate::SetWidth(int v) {
    RequireInRange(kMinWidth, SensorSizeMax::MaxWidth(*camera), v, "cpWIDTH out of range");
    width = v;
}
int TolvikCalculate::GetWidth() { return width; }

// Same as the width, with 240 as the lower end and the model's maximum height.
void TolvikCalculate::SetHeight(int v) {
    RequireInRange(kMinHeight, SensorSizeMax::MaxHeight(*camera), v, "cpHEIGHT out of range");
    height = v;
}
int TolvikCalculate::GetHeight() { return height; }
