// The table from CAMERA_PARAMETER to its getter and setter. A row without an accessor raises ETLNotSupported:
// a parameter not served through this table yet, one without a setter (58, 70), the availability marker 71,
// and the detection matrix 51, whose accessors pass eight bytes by address.
#include <array>

#include "camera/Tolvikparams.h"

namespace {

constexpr std::array<ParameterAccess, kCameraParameterCount> kParameterTable{{
    {cpBRIGHTNESS, nullptr, nullptr},
    {cpAUTO_EXPOSITION, nullptr, nullptr},
    {cpSHARPNESS, nullptr, nullptr},
    {cpSATURATION, nullptr, nullptr},
    {cpBLUE, nullptr, nullptr},
    {cpRED, nullptr, nullptr},
    {cpREG38_MODE, nullptr, nullptr},
    {cpLIGHTING, &TolvikClientInherit1::GetLighting, &TolvikClientInherit1::SetLighting},
    {cpLOW_LIGHT_MODE, &TolvikClientInherit1::GetLowLightMode, nullptr},
    {cpQUALITY_FULL, nullptr, nullptr},
    {cpQUALITY_HALF, nullptr, nullptr},
    {cpQUALITY_ZOOM, nullptr, nullptr},
    {cpCLIENT_VALUE, nullptr, nullptr},
    {cpROLL, nullptr, nullptr},
    {cpIRIS_ENABLED, nullptr, nullptr},
    {cpIRIS_SPEED, nullptr, nullptr},
    {cpIRIS_GAIN, nullptr, nullptr},
    {cpIRIS_REPOSITION_F_STOPS, nullptr, nullptr},
    {cpIRIS_REPOSITION_F_STOPS_MIN, nullptr, nullptr},
    {cpIRIS_REPOSITION_PERIOD, nullptr, nullptr},
    {cpIRIS_REPOSITION_STABLE_PERIOD, nullptr, nullptr},
    {cpDAY_NIGHT_MODE, nullptr, nullptr},
    {cpDAY_NIGHT_TRIGGER_NIGHT, nullptr, nullptr},
    {cpDAY_NIGHT_TRIGGER_DAY, nullptr, nullptr},
    {cpEXPOSURE_MODE, nullptr, nullptr},
    {cpEXPOSURE_WINDOW_LEFT, nullptr, nullptr},
    {cpEXPOSURE_WINDOW_TOP, nullptr, nullptr},
    {cpEXPOSURE_WINDOW_WIDTH, nullptr, nullptr},
    {cpEXPOSURE_WINDOW_HEIGHT, nullptr, nullptr},
    {cpSENSOR_LEFT, &TolvikClientInherit1::GetSensorLeft, &TolvikClientInherit1::SetSensorLeft},
    {cpSENSOR_TOP, &TolvikClientInherit1::GetSensorTop, &TolvikClientInherit1::SetSensorTop},
    {cpSENSOR_WIDTH, &TolvikClientInherit1::GetSensorWidth, &TolvikClientInherit1::SetSensorWidth},
    {cpSENSOR_HEIGHT, &TolvikClientInherit1::GetSensorHeight, &TolvikClientInherit1::SetSensorHeight},
    {cpBW_LEFT, &TolvikClientInherit1::GetBwLeft, &TolvikClientInherit1::SetBwLeft},
    {cpBW_TOP, &TolvikClientInherit1::GetBwTop, &TolvikClientInherit1::SetBwTop},
    {cpBW_WIDTH, &TolvikClientInherit1::GetBwWidth, &TolvikClientInherit1::SetBwWidth},
    {cpBW_HEIGHT, &TolvikClientInherit1::GetBwHeight, &TolvikClientInherit1::SetBwHeight},
    {cpWINDOW_LEFT, &TolvikClientInherit1::GetWindowLeft, &TolvikClientInherit1::SetWindowLeft},
    {cpWINDOW_TOP, &TolvikClientInherit1::GetWindowTop, &TolvikClientInherit1::SetWindowTop},
    {cpWINDOW_WIDTH, &TolvikClientInherit1::GetWindowWidth, &TolvikClientInherit1::SetWindowWidth},
    {cpWINDOW_HEIGHT, &TolvikClientInherit1::GetWindowHeight, &TolvikClientInherit1::SetWindowHeight},
    {cpQUALITY, &TolvikClientInherit1::GetQuality, &TolvikClientInherit1::SetQuality},
    {cpRESOLUTION, &TolvikClientInherit1::GetResolution, &TolvikClientInherit1::SetResolution},
    {cpCLIENT_FLAG, nullptr, nullptr},
    {cpREQUESTED_BLOCK_SIZE, nullptr, nullptr},
    {cpMD_ENABLED, nullptr, nullptr},
    {cpMD_DEVICE, nullptr, nullptr},
    {cpMD_LEVEL_THRESH, nullptr, nullptr},
    {cpMD_COUNT_SENSITIVITY, nullptr, nullptr},
    {cpMD_ZONE_SIZE, nullptr, nullptr},
    {cpMD_TOP_SENSITIVITY, nullptr, nullptr},
    {cpMD_MATRIX, nullptr, nullptr},
    {cpMD_DETAIL, nullptr, nullptr},
    {cpSENSOR, nullptr, nullptr},
    {cpSENSOR_BIT_208, nullptr, nullptr},
    {cpSENSOR_BIT_209, nullptr, nullptr},
    {cpSENSOR_BIT_210, nullptr, nullptr},
    {cpSENSOR_BIT_211, nullptr, nullptr},
    {cpSENSOR_TRAILER_FLAG, nullptr, nullptr},
    {cpREG240_FLAG, nullptr, nullptr},
    {cpWIDTH, nullptr, nullptr},
    {cpHEIGHT, nullptr, nullptr},
    {cpLIGHTING_FACTOR, &TolvikClientInherit1::GetLightingFactor, &TolvikClientInherit1::SetLightingFactor},
    {cpREPEAT_TIMEOUT, &TolvikClientInherit1::GetRepeatTimeout, &TolvikClientInherit1::SetRepeatTimeout},
    {cpREPEAT_PACKETS, &TolvikClientInherit1::GetRepeatPackets, &TolvikClientInherit1::SetRepeatPackets},
    {cpMINI_BIT0, nullptr, nullptr},
    {cpMINI_BIT7, nullptr, nullptr},
    {cpMINI_BIT1, nullptr, nullptr},
    {cpMINI_BIT4, nullptr, nullptr},
    {cpMINI_BIT5, nullptr, nullptr},
    {cpMINI_BITS45, nullptr, nullptr},
    {cpH264, nullptr, nullptr},
    {cpBANDWIDTH, nullptr, nullptr},
    {cpGAMMA, nullptr, nullptr},
}};

consteval bool RowsFollowTheEnumeration()
{
    for (unsigned i = 0; i < kParameterTable.size(); ++i)
        if (kParameterTable[i].parameter != static_cast<CAMERA_PARAMETER>(i))
            return false;
    return true;
}
static_assert(RowsFollowTheEnumeration(), "row i of the parameter table must be parameter i, all 74 of them");
static_assert(kParameterTable[cpSENSOR_TRAILER_FLAG].set == nullptr && kParameterTable[cpMINI_BITS45].set == nullptr &&
                  kParameterTable[cpH264].get == nullptr && kParameterTable[cpH264].set == nullptr,
              "parameters 58 and 70 have no setter, 71 no accessor at all");

const ParameterAccess& Row(CAMERA_PARAMETER parameter)
{
    if (static_cast<unsigned>(parameter) >= kParameterTable.size())
        throw ETLParameterUnknown("parameter is unknown");
    return kParameterTable[parameter];
}

}  // namespace

int GetParameter(ParameterClient& client, CAMERA_PARAMETER parameter)
{
    const ParameterAccess& row = Row(parameter);
    if (row.get == nullptr)
        throw ETLNotSupported("parameter is not supported");
    return (client.*row.get)();
}

void SetParameter(ParameterClient& client, CAMERA_PARAMETER parameter, int value)
{
    const ParameterAccess& row = Row(parameter);
    if (row.set == nullptr)
        throw ETLNotSupported("parameter is not supported");
    (client.*row.set)(value);
}
