// The camera-parameter layer's shared machinery: page selection before every access, per-sensor registers,
// read-modify-write of a field, range checks and rounding.
#include "camera/Tolvikparams.h"

#include <bit>
#include <cmath>

namespace {

constexpr std::int64_t kRegisterMax = 0xFFFF;
// Any value above the register width: SetRegister refuses it with its own text.
constexpr unsigned kRefusedRegisterValue = kRegisterMax + 1;

}  // namespace

void RequireInRange(std::int64_t low, std::int64_t high, std::int64_t value, const char* text) {
    if (value < low || value > high) throw ETLParameterOutOfRange(text);
}

void RequireOneOf(std::initializer_list<int> allowed, int value, const char* text) {
    for (int a : allowed)
        if (a == value) return;
    throw ETLParameterOutOfRange(text);
}

int RoundHalfUp(long double value) { return static_cast<int>(std::trunc(value + 0.5L)); }

long double Log2OfRegister(int registerValue, const char* text) {
    if (registerValue <= 0) throw ETLParameterUnknown(text);
    return std::log2(static_cast<long double>(registerValue));
}

int TolvikClientInherit1::ReadRegisterOn(int page, unsigned char reg) {
    SetPage(page);
    return GetRegister(reg);
}

void TolvikClientInherit1::WriteRegisterOn(int page, unsigned char reg, std::int64_t value) {
    SetPage(page);
    // A computed value outside the register (negative, or too large) gets the register's own refusal.
    const bool fits = value >= 0 && value <= kRegisterMax;
    SetRegister(reg, fits ? static_cast<unsigned>(value) : kRefusedRegisterValue);
}

int TolvikClientInherit1::ReadFieldOn(int page, unsigned char reg, unsigned mask) {
    return static_cast<int>((static_cast<unsigned>(ReadRegisterOn(page, reg)) & mask) >> std::countr_zero(mask));
}

void TolvikClientInherit1::WriteFieldOn(int page, unsigned char reg, unsigned mask, unsigned value) {
    const unsigned old = static_cast<unsigned>(ReadRegisterOn(page, reg));
    const unsigned field = (value << std::countr_zero(mask)) & mask;
    WriteRegisterOn(page, reg, (old & ~mask) | field);
}

void TolvikClientInherit1::WriteFlagOn(int page, unsigned char reg, unsigned mask, bool on) {
    const unsigned old = static_cast<unsigned>(ReadRegisterOn(page, reg));
    WriteRegisterOn(page, reg, on ? (old | mask) : (old & ~mask));
}

unsigned char TolvikClientInherit1::SensorRegister(unsigned char base) const {
    return static_cast<unsigned char>(base + sensorIndex);
}

bool TolvikClientInherit1::FourSensor() const {
    const unsigned model = camera->model;
    return model == 9680 || model == 9685 || model == 9460 || model == 9465;
}
