// TolvikClientInherit1: what the camera client knows of its camera: the camera record and the settings cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "camera/Tolvikcamera.h"
#include "camera/Tolvikclientbase.h"
#include "camera/Tolviktables.h"

class TolvikClientInherit1 : public TolvikClientBase {
public:
    using Camera = TolvikCamera;
    using Available = TolvikAvailable;
    using LightingCoefs = TolvikLightingCoefs;
    using SensorSizeMax = TolvikSensorSizeMax;
    using LightingConformity = TolvikLightingConformity;

    static constexpr int kSensorCount = 4;
    static constexpr int kMdMatrixBytes = 8;

    explicit TolvikClientInherit1(int context, const TolvikTransferFactory& factory = {});
    ~TolvikClientInherit1() override;

    // Identification calls it when the camera record changed; empty here.
    virtual void OnCameraChanged();

    Camera GetCamera() const { return *camera; }
    // ETLCameraUnknown while the record holds no firmware version.
    unsigned GetVersion() const;
    unsigned GetModel() const;
    // The bit of a sensor 0..3 in the per-sensor bit registers.
    static int SensorMask(int sensor);

protected:
    std::unique_ptr<Camera> camera;
    int sensorLeft = 0;
    int sensorTop = 0;
    int sensorWidth = 0;
    int sensorHeight = 0;
    int bwLeft = 0;
    int bwTop = 0;
    int bwWidth = 0;
    int bwHeight = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int resolution = 0;
    int quality = 0;
    int sensorIndex = 0;
    int multisensorResolution = 0;
    int trailerFlag = 0;
    int lighting = 0;
    uint8_t mdMatrix[kMdMatrixBytes] = {};

    // ---- camera parameters and identification (Tolvikparams.cpp, Tolvikidparams.cpp, Tolvikwindows.cpp,
    //      Tolvikidentify.cpp) ----
public:
    Camera IdentifyCamera();

    void SetLighting(int hz);
    int GetLighting();
    int GetLowLightMode();
    void SetLightingFactor(int factor);
    int GetLightingFactor();
    void SetQuality(int level);
    int GetQuality();
    void SetResolution(int resolution);
    int GetResolution();
    void SetRepeatTimeout(int ms);
    int GetRepeatTimeout();
    void SetRepeatPackets(int count);
    int GetRepeatPackets();

    void SetSensorLeft(int v);
    int GetSensorLeft();
    void SetSensorTop(int v);
    int GetSensorTop();
    void SetSensorWidth(int v);
    int GetSensorWidth();
    void SetSensorHeight(int v);
    int GetSensorHeight();
    void SetBwLeft(int v);
    int GetBwLeft();
    void SetBwTop(int v);
    int GetBwTop();
    void SetBwWidth(int v);
    int GetBwWidth();
    void SetBwHeight(int v);
    int GetBwHeight();
    void SetWindowLeft(int v);
    int GetWindowLeft();
    void SetWindowTop(int v);
    int GetWindowTop();
    void SetWindowWidth(int v);
    int GetWindowWidth();
    void SetWindowHeight(int v);
    int GetWindowHeight();

    // Fit a window to [0, max] on its grid; position and size are in-out.
    static void FitWindowPositionFirst(int max, int positionStep, int sizeStep, int& position, int& size);
    static void FitWindowSizeFirst(int max, int positionStep, int sizeStep, int& position, int& size);

protected:
    // Shared machinery of the accessors: every access selects its page first.
    int ReadRegisterOn(int page, unsigned char reg);
    void WriteRegisterOn(int page, unsigned char reg, std::int64_t value);
    int ReadFieldOn(int page, unsigned char reg, unsigned mask);
    void WriteFieldOn(int page, unsigned char reg, unsigned mask, unsigned value);
    void WriteFlagOn(int page, unsigned char reg, unsigned mask, bool on);
    unsigned char SensorRegister(unsigned char base) const;  // a per-sensor register of the selected sensor
    bool FourSensor() const;                                 // by the model number

private:
    void LimitExposureProduct();
    unsigned char LightingRegister() const;
    unsigned char RepeatRegister() const;
    void WriteRepeat(int packets, int timeoutMs);
    void ReadSensorGeometry();

    enum WindowEdge { edgeLeft, edgeRight, edgeTop, edgeBottom };
    struct WindowRule;
    struct ImageRule;
    bool OldSensorSize();
    void WriteFourSensorEdge(WindowEdge edge, std::int64_t origin, int value);
    void WriteWindowCoordinate(CAMERA_PARAMETER p, int v, std::optional<int> origin);
    int& CachedWindowCoordinate(CAMERA_PARAMETER p);
    int ReadWindowCoordinate(CAMERA_PARAMETER p);
    int WindowMaximum(const WindowRule& rule);
    void SetWindowCoordinate(const WindowRule& rule, int v);
    std::optional<unsigned char> FourSensorImageRegister(WindowEdge edge) const;
    int ReadImageEdge(WindowEdge edge);
    void SetImageCoordinate(const ImageRule& rule, int v);
    // ---- end of camera parameters and identification ----
};
