// The camera-parameter layer's shared pieces: range checks, rounding, and the table from CAMERA_PARAMETER to accessors.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "camera/Tolvikclient.h"

// Refuses a value outside [low, high] with ETLParameterOutOfRange and the setter's own text.
// The bounds and the value are 64-bit so that a sum of two coordinates is compared without wrapping.
void RequireInRange(std::int64_t low, std::int64_t high, std::int64_t value, const char* text);

// Refuses a value that is not one of the allowed ones, with ETLParameterOutOfRange and the setter's text.
void RequireOneOf(std::initializer_list<int> allowed, int value, const char* text);

// Floating-point conversions of the layer: add one half, truncate toward zero.
int RoundHalfUp(long double value);

// The base-2 logarithm of a register value. A value of 0 has none: the getter reports it as a value with
// no meaning (ETLParameterUnknown with the getter's text) instead of converting an infinity.
long double Log2OfRegister(int registerValue, const char* text);

// The class whose members the table reaches: the lowest layer that holds every accessor. It moves up to
// TolvikCalculate when that layer stands, whose own accessors (the image client's values) then fit the table.
using ParameterClient = TolvikCalculate;

// One row a parameter: its getter and setter, or none where the parameter has no such accessor
// (or its accessor is not built yet); a missing one raises ETLNotSupported.
struct ParameterAccess {
    CAMERA_PARAMETER parameter;
    int (ParameterClient::*get)();
    void (ParameterClient::*set)(int);
};

// Reads or writes a parameter through its accessor; ETLNotSupported "parameter is not supported" without one.
int GetParameter(ParameterClient& client, CAMERA_PARAMETER parameter);
void SetParameter(ParameterClient& client, CAMERA_PARAMETER parameter, int value);
