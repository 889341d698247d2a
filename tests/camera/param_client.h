// A camera client for parameter and identification tests: a camera record and settings cache set up by hand,
// the text register form, and helpers that read the outcome of an accessor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "camera/Tolvikclient.h"
#include "tests/camera/fake_camera.h"

// What the client knows of its camera before an accessor runs.
struct ClientState {
    unsigned model = 4700;
    unsigned version = 62000;
    int sensorIndex = 0;
    int multisensorResolution = imFULL;
    int lighting = 50;
    int sensorLeft = 0, sensorTop = 0, sensorWidth = 0, sensorHeight = 0;
    int bwWidth = 0, bwHeight = 0;
    unsigned procVersion = 0;
    bool miniCamera = false;
    bool textForm = true;  // false: the binary form a client has before its first identification
};

class ParamClient : public TolvikCalculate {
public:
    explicit ParamClient(FakeCamera& camera);
    // Real TFTP clients on UDP sockets.
    ParamClient();

    // An identified camera of the state's model, in the text register form.
    void Prepare(const ClientState& s);

    int Lighting() const { return lighting; }
    unsigned BlockSize() const { return blockSize; }
    int ImageWidth() const { return imageWidth; }
    int ImageHeight() const { return imageHeight; }
    int Quality() const { return quality; }
    int CachedSensorWidth() const { return sensorWidth; }
    void SetCapabilityCode(unsigned code) { camera->capabilityCode = code; }

    void OnCameraChanged() override { ++changes; }
    int changes = 0;
};

enum class Refusal { none, outOfRange, notSupported, parameterUnknown, cameraUnknown, other };

struct Outcome {
    Refusal refusal = Refusal::none;
    std::string text;
};

// Runs an accessor and tells how it ended.
Outcome Attempt(const std::function<void()>& accessor);

// The text form's request names.
std::string SetRegName(int page, int reg, int value);
std::string GetRegName(int page, int reg);

// The parameter's name as the code spells it (cpLOW_LIGHT_MODE).
std::string ParameterName(CAMERA_PARAMETER p);

// The register writes the camera saw, as request names.
std::vector<std::string> WriteNames(const FakeCamera& camera);
