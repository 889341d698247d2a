// The class library's exception family: a separate hierarchy from the standard one, so catch sites keep their order.
#pragma once

#include "foundation/Sysutils.h"

class Exception {
public:
    explicit Exception(AnsiString message) : message_(std::move(message)) {}
    virtual ~Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    const AnsiString& Message() const { return message_; }

private:
    AnsiString message_;
};

// A text that is not a number of the asked kind.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An access outside the bounds of a value.
class EAccessViolation : public Exception {
public:
    using Exception::Exception;
};

// An operation a control cannot take in its present state (a disabled box taking the focus).
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// The INI file could not be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};
