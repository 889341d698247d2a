// TolvikClientInherit1: what the camera client knows of its camera: the camera record and the settings cache.
#pragma once

#include <cstdint>
#include <memory>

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
};
