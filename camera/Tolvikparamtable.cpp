// The table from CAMERA_PARAMETER to its getter and setter. A row without an accessor raises ETLNotSupported:
// the parameters without a setter (58, 70), the availability marker 71, and the detection matrix 51, whose
// accessors pass eight bytes by address.
#include <array>

#include "camera/Tolvikparams.h"

namespace {

// Rows are listed in enumeration order so that Row can index the array directly by the parameter's
// value, and the static_asserts below stop the build if any row is out of place. Accessors of
// TolvikClientInherit1 and of TolvikCalculate all enter the table as pointers to ParameterClient
// members. A nullptr slot makes GetParameter or SetParameter raise ETLNotSupported instead of
// calling through it.
constexpr std::array<ParameterAccess, kCameraParameterCount> kParameterTable{{
    {cpBRIGHTNESS, &TolvikClientInherit1::GetBrightness, &TolvikClientInherit1::SetBrightness},
    {cpAUTO_EXPOSITION, &TolvikClientInherit1::GetAutoExposition, &TolvikClientInherit1::SetAutoExposition},
    {cpSHARPNESS, &TolvikClientInherit1::GetSharpness, &TolvikClientInherit1::SetSharpness},
    {cpSATURATION, &TolvikClientInherit1::GetSaturation, &TolvikClientInherit1::SetSaturation},
    {cpBLUE, &TolvikClientInherit1::GetBlue, &TolvikClientInherit1::SetBlue},
    {cpRED, &TolvikClientInherit1::GetRed, &TolvikClientInherit1::SetRed},
    {cpREG38_MODE, &TolvikClientInherit1::GetReg38Mode, &TolvikClientInherit1::SetReg38Mode},
    {cpLIGHTING, &TolvikClientInherit1::GetLighting, &TolvikClientInherit1::SetLighting},
    {cpLOW_LIGHT_MODE, &TolvikClientInherit1::GetLowLightMode, &TolvikClientInherit1::LowLightMode},
    {cpQUALITY_FULL, &TolvikCalculate::GetQualityFull, &TolvikCalculate::QualityFull},
    {cpQUALITY_HALF, &TolvikCalculate::GetQualityHalf, &TolvikCalculate::QualityHalf},
    {cpQUALITY_ZOOM, &TolvikCalculate::GetQualityZoom, &TolvikCalculate::QualityZoom},
    {cpCLIENT_VALUE, &TolvikCalculate::GetClientValue, &TolvikCalculate::SetClientValue},
    {cpROLL, &TolvikClientInherit1::GetRoll, &TolvikClientInherit1::SetRoll},
    {cpIRIS_ENABLED, &TolvikClientInherit1::GetIrisEnabled, &TolvikClientInherit1::SetIrisEnabled},
    {cpIRIS_SPEED, &TolvikClientInherit1::GetIrisSpeed, &TolvikClientInherit1::SetIrisSpeed},
    {cpIRIS_GAIN, &TolvikClientInherit1::GetIrisGain, &TolvikClientInherit1::SetIrisGain},
    {cpIRIS_REPOSITION_F_STOPS, &TolvikClientInherit1::GetIrisRepositionFStops,
     &TolvikClientInherit1::SetIrisRepositionFStops},
    {cpIRIS_REPOSITION_F_STOPS_MIN, &TolvikClientInherit1::GetIrisRepositionFStopsMin,
     &TolvikClientInherit1::SetIrisRepositionFStopsMin},
    {cpIRIS_REPOSITION_PERIOD, &TolvikClientInherit1::GetIrisRepositionPeriod,
     &TolvikClientInherit1::SetIrisRepositionPeriod},
    {cpIRIS_REPOSITION_STABLE_PERIOD, &TolvikClientInherit1::GetIrisRepositionStablePeriod,
     &TolvikClientInherit1::SetIrisRepositionStablePeriod},
    {cpDAY_NIGHT_MODE, &TolvikClientInherit1::GetDayNightMode, &TolvikClientInherit1::SetDayNightMode},
    {cpDAY_NIGHT_TRIGGER_NIGHT, &TolvikClientInherit1::GetDayNightTriggerNight,
     &TolvikClientInherit1::SetDayNightTriggerNight},
    {cpDAY_NIGHT_TRIGGER_DAY, &TolvikClientInherit1::GetDayNightTriggerDay,
     &TolvikClientInherit1::SetDayNightTriggerDay},
    {cpEXPOSURE_MODE, &TolvikClientInherit1::GetExposureMode, &TolvikClientInherit1::SetExposureMode},
    {cpEXPOSURE_WINDOW_LEFT, &TolvikClientInherit1::GetExposureWindowLeft,
     &TolvikClientInherit1::SetExposureWindowLeft},
    {cpEXPOSURE_WINDOW_TOP, &TolvikClientInherit1::GetExposureWindowTop, &TolvikClientInherit1::SetExposureWindowTop},
    {cpEXPOSURE_WINDOW_WIDTH, &TolvikClientInherit1::GetExposureWindowWidth,
     &TolvikClientInherit1::SetExposureWindowWidth},
    {cpEXPOSURE_WINDOW_HEIGHT, &TolvikClientInherit1::GetExposureWindowHeight,
     &TolvikClientInherit1::SetExposureWindowHeight},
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
    {cpCLIENT_FLAG, &TolvikCalculate::GetClientFlag, &TolvikCalculate::SetClientFlag},
    {cpREQUESTED_BLOCK_SIZE, &TolvikClientInherit1::GetRequestedBlockSize,
     &TolvikClientInherit1::SetRequestedBlockSize},
    {cpMD_ENABLED, &TolvikClientInherit1::GetMdEnabled, &TolvikClientInherit1::SetMdEnabled},
    {cpMD_DEVICE, &TolvikClientInherit1::GetMdDevice, &TolvikClientInherit1::SetMdDevice},
    {cpMD_LEVEL_THRESH, &TolvikClientInherit1::GetMdLevelThresh, &TolvikClientInherit1::SetMdLevelThresh},
    {cpMD_COUNT_SENSITIVITY, &TolvikClientInherit1::GetMdCountSensitivity,
     &TolvikClientInherit1::SetMdCountSensitivity},
    {cpMD_ZONE_SIZE, &TolvikClientInherit1::GetMdZoneSize, &TolvikClientInherit1::SetMdZoneSize},
    {cpMD_TOP_SENSITIVITY, &TolvikClientInherit1::GetMdTopSensitivity, &TolvikClientInherit1::SetMdTopSensitivity},
    {cpMD_MATRIX, nullptr, nullptr},
    {cpMD_DETAIL, &TolvikClientInherit1::GetMdDetail, &TolvikClientInherit1::SetMdDetail},
    {cpSENSOR, &TolvikClientInherit1::GetSensor, &TolvikClientInherit1::SetSensor},
    {cpSENSOR_BIT_208, &TolvikClientInherit1::GetSensorBit208, &TolvikClientInherit1::SetSensorBit208},
    {cpSENSOR_BIT_209, &TolvikClientInherit1::GetSensorBit209, &TolvikClientInherit1::SetSensorBit209},
    {cpSENSOR_BIT_210, &TolvikClientInherit1::GetSensorBit210, &TolvikClientInherit1::SetSensorBit210},
    {cpSENSOR_BIT_211, &TolvikClientInherit1::GetSensorBit211, &TolvikClientInherit1::SetSensorBit211},
    {cpSENSOR_TRAILER_FLAG, &TolvikClientInherit1::GetSensorTrailerFlag, nullptr},
    {cpREG240_FLAG, &TolvikClientInherit1::GetReg240Flag, &TolvikClientInherit1::SetReg240Flag},
    {cpWIDTH, &TolvikCalculate::GetWidth, &TolvikCalculate::SetWidth},
    {cpHEIGHT, &TolvikCalculate::GetHeight, &TolvikCalculate::SetHeight},
    {cpLIGHTING_FACTOR, &TolvikClientInherit1::GetLightingFactor, &TolvikClientInherit1::SetLightingFactor},
    {cpREPEAT_TIMEOUT, &TolvikClientInherit1::GetRepeatTimeout, &TolvikClientInherit1::SetRepeatTimeout},
    {cpREPEAT_PACKETS, &TolvikClientInherit1::GetRepeatPackets, &TolvikClientInherit1::SetRepeatPackets},
    {cpMINI_BIT0, &TolvikClientInherit1::GetMiniBit0, &TolvikClientInherit1::SetMiniBit0},
    {cpMINI_BIT7, &TolvikClientInherit1::GetMiniBit7, &TolvikClientInherit1::SetMiniBit7},
    {cpMINI_BIT1, &TolvikClientInherit1::GetMiniBit1, &TolvikClientInherit1::SetMiniBit1},
    {cpMINI_BIT4, &TolvikClientInherit1::GetMiniBit4, &TolvikClientInherit1::SetMiniBit4},
    {cpMINI_BIT5, &TolvikClientInherit1::GetMiniBit5, &TolvikClientInherit1::SetMiniBit5},
    {cpMINI_BITS45, &TolvikClientInherit1::GetMiniBits45, nullptr},
    {cpH264, nullptr, nullptr},
    {cpBANDWIDTH, &TolvikClientInherit1::GetBandwidth, &TolvikClientInherit1::SetBandwidth},
    {cpGAMMA, &TolvikClientInherit1::GetGamma, &TolvikClientInherit1::SetGamma},
}};

// This check runs at compile time: for each index i, the row's parameter must equal i. A row that
// is inserted, dropped or swapped when the enumeration changes therefore stops the build, rather
// than sending a parameter to its neighbour's accessor.
consteval bool RowsFollowTheEnumeration() {
    for (unsigned i = 0; i < kParameterTable.size(); ++i)
        if (kParameterTable[i].parameter != static_cast<CAMERA_PARAMETER>(i)) return false;
    // This is reached only when every row matched its index.
    return true;
}
// Because the function is consteval, it can never run at run time. A false result turns this
// assertion into a compile error.
static_assert(RowsFollowTheEnumeration(), "row i of the parameter table must be parameter i, all 74 of them");
// This pins the rows that have no accessor, naming them by enumerator rather than by position. The
// ordering check above ensures these indexes land on the intended rows. Giving one of them an
// accessor fails this assertion until it is updated too, so their ETLNotSupported behaviour cannot
// change unnoticed.
static_assert(kParameterTable[cpSENSOR_TRAILER_FLAG].set == nullptr && kParameterTable[cpMINI_BITS45].set == nullptr &&
                  kParameterTable[cpH264].get == nullptr && kParameterTable[cpH264].set == nullptr,
              "parameters 58 and 70 have no setter, 71 no accessor at all");

// The parameter is bounds-checked before the array is indexed. The cast to unsigned turns a
// negative value into a large one, so both negative values and values at or past the table size
// raise ETLParameterUnknown. For example, with a 32-bit unsigned, parameter -1 becomes 4294967295,
// which is above the size and is refused.
const ParameterAccess& Row(CAMERA_PARAMETER parameter) {
    if (static_cast<unsigned>(parameter) >= kParameterTable.size()) throw ETLParameterUnknown("parameter is unknown");
    // Indexing by the value reaches the parameter's own row because of the ordering assertion.
    return kParameterTable[parameter];
}

}  // namespace

// The row is looked up first, so an out-of-range value is reported as ETLParameterUnknown and
// never as unsupported. Only a known parameter with a null getter raises ETLNotSupported.
int GetParameter(ParameterClient& client, CAMERA_PARAMETER parameter) {
    const ParameterAccess& row = Row(parameter);
    if (row.get == nullptr) throw ETLNotSupported("parameter is not supported");
    // If the getter is virtual, the call through the member pointer still dispatches to the
    // client's override.
    return (client.*row.get)();
}

// This does the same lookup as GetParameter. The value reaches the setter unchanged, so any range
// check belongs to the setter, and its exception propagates as it is.
void SetParameter(ParameterClient& client, CAMERA_PARAMETER parameter, int value) {
    const ParameterAccess& row = Row(parameter);
    // Rows with a getter but a null setter land here: reading such a parameter works, while
    // writing it raises ETLNotSupported.
    if (row.set == nullptr) throw ETLNotSupported("parameter is not supported");
    (client.*row.set)(value);
}
