// TolvikCalculate: the image client's layer over the camera state: picture size, JPEG quality state, kept values.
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

    // Re-keys the quality state on the new firmware and sets the default picture size of the model.
    void OnCameraChanged() override;

    // A quality level held within 1 to 21.
    static int ClampQuality(int level);

    // ---- picture size and JPEG quality state (pictures) ----
    void SetImageResolution(unsigned char code) { headerResolution = code; }
    unsigned char GetImageResolution() const { return headerResolution; }
    Quality& JpegQuality() { return *jpegQuality; }
    // ---- end of picture size and JPEG quality state ----

    // ---- values of the image client: quality levels per resolution, client value and flag, picture size
    //      (Tolvikclientvalues.cpp) ----
    void QualityFull(int v);
    int GetQualityFull();
    void QualityHalf(int v);
    int GetQualityHalf();
    void QualityZoom(int v);
    int GetQualityZoom();
    void SetClientValue(int v);
    int GetClientValue();
    void SetClientFlag(int v);
    int GetClientFlag();
    void SetWidth(int v);
    int GetWidth();
    void SetHeight(int v);
    int GetHeight();

private:
    void SetImageQuality(IMAGE_RESOLUTION res, unsigned char reg, int v, const char* refusal);
    int GetImageQuality(IMAGE_RESOLUTION res, unsigned char reg);
    // ---- end of values of the image client ----

protected:
    // Firmware at or below this has five quality levels, which the client sets and keeps itself.
    static constexpr unsigned kFiveLevelFirmware = 192;

    int width = 0;
    int height = 0;
    std::unique_ptr<Quality> jpegQuality;
    GString requestBase = "image";  // "image" or "h264": the kind of the last picture request
    unsigned char headerResolution = 0;
    int clientValue = 0;
    bool clientFlag = false;
};
