// The camera client's exception family: refusals and failures of the camera client itself.
#pragma once

#include "foundation/Gexception.h"

// Every member carries code 0 and the flag set; callers outside the camera client catch them as GException.
class ETLException : public GException {
public:
    explicit ETLException(const char* message) : GException(0, message, true) {}
};

// A parameter or operation that the model or firmware does not support.
class ETLNotSupported : public ETLException {
public:
    using ETLException::ETLException;
};

// The camera is not identified, its model has no table row, or a cached setting is outside its set.
class ETLCameraUnknown : public ETLException {
public:
    using ETLException::ETLException;
};

// A value read from the camera, or a code given, that has no meaning.
class ETLParameterUnknown : public ETLException {
public:
    using ETLException::ETLException;
};

// A value outside its allowed range.
class ETLParameterOutOfRange : public ETLException {
public:
    using ETLException::ETLException;
};
