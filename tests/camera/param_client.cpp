#include "tests/camera/param_client.h"

#include "network/Gidbase.h"
#include "tests/camera/stream_callbacks.h"

namespace {

bool IsFourSensor(unsigned model) { return model == 9680 || model == 9685 || model == 9460 || model == 9465; }

}  // namespace

ParamClient::ParamClient(FakeCamera& camera) : TolvikCalculate(1, camera.Factory()) {
    InstallDoublingStreamCallbacks();
}

ParamClient::ParamClient() : TolvikCalculate(1) { InstallDoublingStreamCallbacks(); }

void ParamClient::Prepare(const ClientState& s) {
    binaryRegisters = !s.textForm;
    camera->model = s.model;
    camera->version = s.version;
    camera->procVersion = s.procVersion;
    camera->miniCamera = s.miniCamera ? 1 : 0;
    jpegQuality->SetVersion(*camera);
    camera->multisensor = IsFourSensor(s.model);
    camera->model9680 = s.model == 9680 || s.model == 9685;
    camera->model5830 = s.model == 5830 || s.model == 5835;
    sensorIndex = s.sensorIndex;
    multisensorResolution = s.multisensorResolution;
    lighting = s.lighting;
    sensorLeft = s.sensorLeft;
    sensorTop = s.sensorTop;
    sensorWidth = s.sensorWidth;
    sensorHeight = s.sensorHeight;
    bwWidth = s.bwWidth;
    bwHeight = s.bwHeight;
}

Outcome Attempt(const std::function<void()>& accessor) {
    try {
        accessor();
        return {};
    } catch (const ETLParameterOutOfRange& e) {
        return {Refusal::outOfRange, e.what()};
    } catch (const ETLNotSupported& e) {
        return {Refusal::notSupported, e.what()};
    } catch (const ETLParameterUnknown& e) {
        return {Refusal::parameterUnknown, e.what()};
    } catch (const ETLCameraUnknown& e) {
        return {Refusal::cameraUnknown, e.what()};
    } catch (const GException& e) {
        return {Refusal::other, e.what()};
    }
}

std::string SetRegName(int page, int reg, int value) {
    return "setreg?page=" + std::to_string(page) + ";reg=" + std::to_string(reg) + ";val=" + std::to_string(value) +
           ";";
}

std::string GetRegName(int page, int reg) {
    return "getreg?page=" + std::to_string(page) + ";reg=" + std::to_string(reg) + ";";
}

std::vector<std::string> WriteNames(const FakeCamera& camera) {
    std::vector<std::string> writes;
    for (const std::string& name : camera.Names())
        if (name.rfind("setreg?", 0) == 0) writes.push_back(name);
    return writes;
}
