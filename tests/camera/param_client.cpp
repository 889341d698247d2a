/*
 * Supplies the client and helpers that the camera parameter tests share. ParamClient runs the
 * TolvikCalculate accessors either against a FakeCamera, through the fake's factory, or over real
 * sockets. Prepare copies a ClientState into the camera record and the client's settings cache, so
 * accessors behave as on an identified camera without any transfer. Attempt turns the client's
 * exceptions into an Outcome value. SetRegName, GetRegName and WriteNames build and filter the
 * text-form request names that tests compare against the fake's log, and ParameterName gives
 * parameters readable names for messages.
 */
#include "tests/camera/param_client.h"

#include <map>

#include "network/Gidbase.h"
#include "tests/camera/stream_callbacks.h"

namespace {

// The same four model numbers are listed as kFourSensorModels in parameter_roundtrip_test.cpp, so
// a model added to one list must also be added to the other.
bool IsFourSensor(unsigned model) { return model == 9680 || model == 9685 || model == 9460 || model == 9465; }

// Each name spelled once, beside the value it names.
#define NAMED(parameter) \
    { parameter, #parameter }
// The text of each entry is the enumerator's own spelling, produced by stringizing it. A parameter
// left out of the map is not an error: ParameterName falls back to its number.
const std::map<CAMERA_PARAMETER, const char*> kParameterNames{
    NAMED(cpBRIGHTNESS),
    NAMED(cpAUTO_EXPOSITION),
    NAMED(cpSHARPNESS),
    NAMED(cpSATURATION),
    NAMED(cpBLUE),
    NAMED(cpRED),
    NAMED(cpREG38_MODE),
    NAMED(cpLIGHTING),
    NAMED(cpLOW_LIGHT_MODE),
    NAMED(cpQUALITY_FULL),
    NAMED(cpQUALITY_HALF),
    NAMED(cpQUALITY_ZOOM),
    NAMED(cpCLIENT_VALUE),
    NAMED(cpROLL),
    NAMED(cpIRIS_ENABLED),
    NAMED(cpIRIS_SPEED),
    NAMED(cpIRIS_GAIN),
    NAMED(cpIRIS_REPOSITION_F_STOPS),
    NAMED(cpIRIS_REPOSITION_F_STOPS_MIN),
    NAMED(cpIRIS_REPOSITION_PERIOD),
    NAMED(cpIRIS_REPOSITION_STABLE_PERIOD),
    NAMED(cpDAY_NIGHT_MODE),
    NAMED(cpDAY_NIGHT_TRIGGER_NIGHT),
    NAMED(cpDAY_NIGHT_TRIGGER_DAY),
    NAMED(cpEXPOSURE_MODE),
    NAMED(cpEXPOSURE_WINDOW_LEFT),
    NAMED(cpEXPOSURE_WINDOW_TOP),
    NAMED(cpEXPOSURE_WINDOW_WIDTH),
    NAMED(cpEXPOSURE_WINDOW_HEIGHT),
    NAMED(cpSENSOR_LEFT),
    NAMED(cpSENSOR_TOP),
    NAMED(cpSENSOR_WIDTH),
    NAMED(cpSENSOR_HEIGHT),
    NAMED(cpBW_LEFT),
    NAMED(cpBW_TOP),
    NAMED(cpBW_WIDTH),
    NAMED(cpBW_HEIGHT),
    NAMED(cpWINDOW_LEFT),
    NAMED(cpWINDOW_TOP),
    NAMED(cpWINDOW_WIDTH),
    NAMED(cpWINDOW_HEIGHT),
    NAMED(cpQUALITY),
    NAMED(cpRESOLUTION),
    NAMED(cpCLIENT_FLAG),
    NAMED(cpREQUESTED_BLOCK_SIZE),
    NAMED(cpMD_ENABLED),
    NAMED(cpMD_DEVICE),
    NAMED(cpMD_LEVEL_THRESH),
    NAMED(cpMD_COUNT_SENSITIVITY),
    NAMED(cpMD_ZONE_SIZE),
    NAMED(cpMD_TOP_SENSITIVITY),
    NAMED(cpMD_MATRIX),
    NAMED(cpMD_DETAIL),
    NAMED(cpSENSOR),
    NAMED(cpSENSOR_BIT_208),
    NAMED(cpSENSOR_BIT_209),
    NAMED(cpSENSOR_BIT_210),
    NAMED(cpSENSOR_BIT_211),
    NAMED(cpSENSOR_TRAILER_FLAG),
    NAMED(cpREG240_FLAG),
    NAMED(cpWIDTH),
    NAMED(cpHEIGHT),
    NAMED(cpLIGHTING_FACTOR),
    NAMED(cpREPEAT_TIMEOUT),
    NAMED(cpREPEAT_PACKETS),
    NAMED(cpMINI_BIT0),
    NAMED(cpMINI_BIT7),
    NAMED(cpMINI_BIT1),
    NAMED(cpMINI_BIT4),
    NAMED(cpMINI_BIT5),
    NAMED(cpMINI_BITS45),
    NAMED(cpH264),
    NAMED(cpBANDWIDTH),
    NAMED(cpGAMMA),
};
#undef NAMED

}  // namespace

// Passes the fake's factory to the base class, so every transfer the client makes lands in that
// FakeCamera's registers and log.
ParamClient::ParamClient(FakeCamera& camera) : TolvikCalculate(1, camera.Factory()) {
    InstallDoublingStreamCallbacks();
}

ParamClient::ParamClient() : TolvikCalculate(1) { InstallDoublingStreamCallbacks(); }

// Sets the state directly instead of identifying, so a test starts with no transfers already in
// the fake's log.
void ParamClient::Prepare(const ClientState& s) {
    // Inverts the state's flag: textForm true, the default, selects the text register form whose
    // names SetRegName and GetRegName build.
    binaryRegisters = !s.textForm;
    camera->model = s.model;
    camera->version = s.version;
    camera->procVersion = s.procVersion;
    camera->miniCamera = s.miniCamera ? 1 : 0;
    // Runs after model, version, procVersion and miniCamera are copied, so it sees this state's
    // values rather than the previous ones.
    jpegQuality->SetVersion(*camera);
    camera->multisensor = IsFourSensor(s.model);
    // Both 9680 and 9685 count as model9680, and both 5830 and 5835 count as model5830.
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

// Success returns a default Outcome: refusal none and empty text. Handlers are tried in order, so
// the specific ETL types must stay ahead of the GException handler in case they share it as a
// base. Exceptions of any other type pass through to the caller.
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

// Numbers are written in decimal: SetRegName(3, 33, 384) gives "setreg?page=3;reg=33;val=384;".
std::string SetRegName(int page, int reg, int value) {
    return "setreg?page=" + std::to_string(page) + ";reg=" + std::to_string(reg) + ";val=" + std::to_string(value) +
           ";";
}

std::string GetRegName(int page, int reg) {
    return "getreg?page=" + std::to_string(page) + ";reg=" + std::to_string(reg) + ";";
}

// rfind with position 0 is a prefix test. The writes keep their log order and reads are dropped,
// so tests can compare the exact sequence of writes.
std::vector<std::string> WriteNames(const FakeCamera& camera) {
    std::vector<std::string> writes;
    for (const std::string& name : camera.Names())
        if (name.rfind("setreg?", 0) == 0) writes.push_back(name);
    return writes;
}

std::string ParameterName(CAMERA_PARAMETER p) {
    const auto name = kParameterNames.find(p);
    // Unlisted values read, for example, "parameter 80".
    return name == kParameterNames.end() ? "parameter " + std::to_string(p) : name->second;
}
