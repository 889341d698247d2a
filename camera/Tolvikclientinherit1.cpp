/*
 * Holds the camera record and answers from it. The constructor builds the base with four pool
 * members and a new record. A record version of 0 means the camera is not identified, so version
 * and model are refused until identification fills it in.
 */
#include "camera/Tolvikclientinherit1.h"

#include "camera/Tolvikexception.h"

TolvikClientInherit1::TolvikClientInherit1(int context, const TolvikTransferFactory& factory)
    : TolvikClientBase(context, kDefaultPoolCount, factory), camera(std::make_unique<Camera>()) {}

TolvikClientInherit1::~TolvikClientInherit1() = default;

void TolvikClientInherit1::OnCameraChanged() {}

unsigned TolvikClientInherit1::GetVersion() const {
    if (camera->version == 0) throw ETLCameraUnknown("Version of camera is unknown");
    return camera->version;
}

unsigned TolvikClientInherit1::GetModel() const {
    // The test is on the version: a record without one was never identified.
    if (camera->version == 0) throw ETLCameraUnknown("type of camera is unknown");
    return camera->model;
}

int TolvikClientInherit1::SensorMask(int sensor) {
    // Sensor 2 gives mask 4; a negative sensor, or 4 and above, is refused.
    if (sensor < 0 || sensor >= kSensorCount) throw ETLParameterUnknown("number of sensor unknown");
    return 1 << sensor;
}
