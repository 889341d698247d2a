#include "foundation/Gexception.h"

#include <cstring>

GException::GException(int code, bool flag) : message_{}, flag_(flag), code_(code) {}

GException::GException(const char* message) : message_{}, flag_(false), code_(0) { StoreMessage(message); }

GException::GException(int code, const char* message, bool flag) : message_{}, flag_(flag), code_(code) {
    StoreMessage(message);
}

void GException::StoreMessage(const char* message) {
    if (message == nullptr) return;
    // strnlen keeps the copy inside the caller's text even when it is longer than ours.
    const size_t length = strnlen(message, kMessageCapacity - 1);
    std::memcpy(message_, message, length);
    message_[length] = '\0';
}
