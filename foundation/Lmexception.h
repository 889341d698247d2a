// ELMException: base of the settings store's exceptions, on the class library's Exception.
#pragma once

#include <cstdint>

#include "foundation/Exception.h"

class ELMException : public Exception {
public:
    explicit ELMException(const AnsiString& message) : Exception(message), code_(0) {}

    int Code() const { return code_; }

private:
    int32_t code_;
};
