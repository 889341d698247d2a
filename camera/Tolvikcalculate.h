// TolvikCalculate: the picture size and the JPEG quality state of the camera client, re-keyed on every camera change.
#pragma once

#include <memory>

#include "camera/Tolvikclientinherit1.h"
#include "camera/Tolvikquality.h"
#include "foundation/Gstring.h"

class TolvikCalculate : public TolvikClientInherit1 {
public:
    using Quality = TolvikQuality;

    explicit TolvikCalculate(int context, const TolvikTransferFactory& factory = {});
    ~TolvikCalculate() override;

    // ---- picture size and JPEG quality state (pictures) ----
    // Re-keys the quality state on the camera's firmware and fits the picture size to the sensor.
    void OnCameraChanged() override;
    void SetImageResolution(unsigned char code) { headerResolution = code; }
    unsigned char GetImageResolution() const { return headerResolution; }
    Quality& JpegQuality() { return *jpegQuality; }
    // ---- end of picture size and JPEG quality state ----

protected:
    // ---- picture size and JPEG quality state (pictures) ----
    int width = 0;
    int height = 0;
    std::unique_ptr<Quality> jpegQuality;
    GString requestBase = "image";  // "image" or "h264": the kind of the last picture request
    unsigned char headerResolution = 0;
    int clientValue = 0;
    bool clientFlag = false;
    // ---- end of picture size and JPEG quality state ----
};
