// GException: base of the program's own exception classes (message, flag, code).
#pragma once

#include <cstdint>
#include <exception>

class GException : public std::exception {
public:
    static constexpr unsigned kMessageCapacity = 255;  // 254 characters and the terminator

    GException(int code, bool flag);
    explicit GException(const char* message);
    GException(int code, const char* message, bool flag);

    const char* what() const noexcept override { return message_; }
    int Code() const { return code_; }
    bool Flag() const { return flag_; }

private:
    void StoreMessage(const char* message);

    char message_[kMessageCapacity];
    bool flag_;
    int32_t code_;
};
