// TolvikClientInherit1: what the camera client knows of its camera: the camera record and the settings cache.
#pragma once

#include <array>
#include <cstddef>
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
    static constexpr unsigned kUnknownModel = 2000;  // a model identification does not recognise, or could not read

    explicit TolvikClientInherit1(int context, const TolvikTransferFactory& factory = {});
    ~TolvikClientInherit1() override;

    // Identification calls it when the camera record changed; empty here.
    virtual void OnCameraChanged();

    Camera GetCamera() const { return *camera; }
    // Whether the last identification read the camera's model; false when the camera did not answer for it.
    bool ModelAnswered() const { return modelAnswered; }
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
    bool modelAnswered = false;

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

    // ---- image, exposure, roll, iris, low light and day/night (Tolvikimage.cpp); motion detection, sensor
    //      selection, mini-camera bits and transfer settings (Tolvikmotion.cpp) ----
public:
    void SetBrightness(int v);
    int GetBrightness();
    void SetSharpness(int v);
    int GetSharpness();
    void SetSaturation(int v);
    int GetSaturation();
    void SetBlue(int v);
    int GetBlue();
    void SetRed(int v);
    int GetRed();
    void SetReg38Mode(int v);
    int GetReg38Mode();
    void SetGamma(int v);
    int GetGamma();
    void SetAutoExposition(int v);
    int GetAutoExposition();
    void SetExposureMode(int v);
    int GetExposureMode();
    void SetExposureWindowLeft(int v);
    int GetExposureWindowLeft();
    void SetExposureWindowTop(int v);
    int GetExposureWindowTop();
    void SetExposureWindowWidth(int v);
    int GetExposureWindowWidth();
    void SetExposureWindowHeight(int v);
    int GetExposureWindowHeight();
    void SetRoll(int v);
    int GetRoll();
    void SetIrisEnabled(int v);
    int GetIrisEnabled();
    void SetIrisSpeed(int v);
    int GetIrisSpeed();
    void SetIrisGain(int v);
    int GetIrisGain();
    void SetIrisRepositionFStops(int v);
    int GetIrisRepositionFStops();
    void SetIrisRepositionFStopsMin(int v);
    int GetIrisRepositionFStopsMin();
    void SetIrisRepositionPeriod(int v);
    int GetIrisRepositionPeriod();
    void SetIrisRepositionStablePeriod(int v);
    int GetIrisRepositionStablePeriod();
    void LowLightMode(int mode);
    void SetDayNightMode(int v);
    int GetDayNightMode();
    void SetDayNightTriggerNight(int v);
    int GetDayNightTriggerNight();
    void SetDayNightTriggerDay(int v);
    int GetDayNightTriggerDay();

    // The detection matrix in the caller's bit order; the setter leaves the caller's bytes as they are.
    using MdMatrix = std::array<uint8_t, kMdMatrixBytes>;
    void SetMdEnabled(int v);
    int GetMdEnabled();
    void SetMdDevice(int v);
    int GetMdDevice();
    void SetMdLevelThresh(int v);
    int GetMdLevelThresh();
    void SetMdCountSensitivity(int v);
    int GetMdCountSensitivity();
    void SetMdZoneSize(int v);
    int GetMdZoneSize();
    void SetMdTopSensitivity(int v);
    int GetMdTopSensitivity();
    void SetMdDetail(int v);
    int GetMdDetail();
    void SetMdMatrix(const MdMatrix& matrix);
    MdMatrix GetMdMatrix();
    void SetSensor(int v);
    int GetSensor();
    void SetSensorBit208(int v);
    int GetSensorBit208();
    void SetSensorBit209(int v);
    int GetSensorBit209();
    void SetSensorBit210(int v);
    int GetSensorBit210();
    void SetSensorBit211(int v);
    int GetSensorBit211();
    int GetSensorTrailerFlag();
    void SetReg240Flag(int v);
    int GetReg240Flag();
    void SetMiniBit0(int v);
    int GetMiniBit0();
    void SetMiniBit7(int v);
    int GetMiniBit7();
    void SetMiniBit1(int v);
    int GetMiniBit1();
    void SetMiniBit4(int v);
    int GetMiniBit4();
    void SetMiniBit5(int v);
    int GetMiniBit5();
    int GetMiniBits45();
    void SetRequestedBlockSize(int v);
    int GetRequestedBlockSize();
    void SetBandwidth(int v);
    int GetBandwidth();

    // Register descriptions of the accessor files (defined there).
    struct OffsetAdjustment;
    struct MotionRegister;

protected:
    void ApplyRollToSensor(int v);
    // The highest night trigger a low-light mode allows on the 5830 family.
    static int LowLightGainLimit(int mode);
    // The registers that hold the low-light mode on this camera and the values of one mode there, in writing
    // order, as the mode table gives them; none for a number that is not a mode.
    struct LowLightForm {
        std::array<unsigned char, 4> registers;
        std::array<unsigned, 4> values;
        std::size_t count;
    };
    std::optional<LowLightForm> LowLightFormFor(int mode);
    // What the mode setter writes: the table's form, but for mode 2 on the 7300 family, whose third value differs.
    // The getter recognises both forms.
    std::optional<LowLightForm> LowLightFormWritten(int mode);

private:
    void SetOffsetAdjustment(const OffsetAdjustment& a, int v);
    int GetOffsetAdjustment(const OffsetAdjustment& a);
    bool SharpnessHasOldCode();
    int NightTriggerOrLowest();
    void SetExposureWindowEdge(unsigned char reg, int v, int partner, unsigned max, const char* text);
    void SetIrisFStopsRegister(unsigned char reg, int v);
    int GetIrisFStopsRegister(unsigned char reg);
    void SetIrisPeriodRegister(unsigned char reg, int v);
    int GetIrisPeriodRegister(unsigned char reg);
    unsigned char MotionRegisterOf(const MotionRegister& r, unsigned offset, bool four) const;
    int ReadMotion(const MotionRegister& r, unsigned mask, unsigned offset = 0);
    void WriteMotion(const MotionRegister& r, unsigned mask, unsigned value, unsigned offset = 0);
    void SetSensorBit(unsigned char reg, int v);
    int GetSensorBit(unsigned char reg);
    void SetMiniBit(unsigned mask, int v);
    int GetMiniBit(unsigned mask);
    unsigned char BandwidthRegister() const;
    // ---- end of image, exposure, motion detection and transfer parameters ----
};
