// Camera parameters of motion detection, sensor selection, the mini-camera bits and the transfer settings.
#include "camera/Tolvikparams.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// A motion-detection register: page 3 on single-sensor models, page 6 base + stride x sensor on four-sensor ones.
struct TolvikClientInherit1::MotionRegister {
    // Register number used on page 3 when the camera has one sensor.
    unsigned char single;
    // First page-6 register of sensor 0; sensor n uses this base plus the stride times n.
    unsigned char fourSensorBase;
    unsigned char fourSensorStride;
};

namespace {

// Page 3 is where accesses here leave the camera after they have used page 6.
constexpr int kPage3 = 3;
constexpr int kPage6 = 6;

using MotionRegister = TolvikClientInherit1::MotionRegister;
constexpr MotionRegister kMdControl{109, 56, 1};  // bit 0 enabled, bit 1 device, bits 8..15 detail
constexpr MotionRegister kMdCount{110, 60, 1};    // bits 0..7 count sensitivity, bits 8..11 zone size
constexpr MotionRegister kMdLevel{111, 64, 1};    // bits 0..7 level threshold, bits 8..15 top sensitivity
constexpr MotionRegister kMdMatrix{33, 68, 4};    // four registers, eight bytes

constexpr unsigned kMdEnabledMask = 0x0001, kMdDeviceMask = 0x0002;
// Field masks for ReadFieldOn and WriteFieldOn, which shift by the mask's lowest set bit, so
// kZoneMask values are 0..15 and kHighByte values 0..255.
constexpr unsigned kWholeRegister = 0xFFFF, kLowByte = 0x00FF, kHighByte = 0xFF00, kZoneMask = 0x0F00;

constexpr unsigned char kReg240 = 240;
// Register 25 on page 3 holds the mini-camera flags picked by the SetMiniBit masks.
constexpr unsigned char kMiniBits = 25;
constexpr const char* kMiniOnly = "parameter is not supported, only for mini-camera";

constexpr int kBlockSizeSmall = 1450, kBlockSizeLarge = 2904;
// Models 5830 and 5835 with a version below this get the small block whatever is requested.
constexpr unsigned kLargeBlock5830Firmware = 61613;

constexpr unsigned char kBandwidthFull = 96, kBandwidthHalf = 100;  // page 6, plus the sensor index

// 0x01 becomes 0x80 and 0x03 becomes 0xC0; applying it twice restores the byte, so the matrix
// setter and getter share it.
std::uint8_t ReverseBits(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

}  // namespace

// ---- Motion detection ----

// Getters tell the four-sensor models by the model number, setters by the record's flag.
unsigned char TolvikClientInherit1::MotionRegisterOf(const MotionRegister& r, unsigned offset, bool four) const {
    // With sensorIndex 2, matrix register 3 is 68 + 4 x 2 + 3 = 79 on a four-sensor camera and 33
    // + 3 = 36 otherwise; stride 1 gives sensors 56..59, 60..63 and 64..67.
    const unsigned base = four ? r.fourSensorBase + r.fourSensorStride * static_cast<unsigned>(sensorIndex) : r.single;
    return static_cast<unsigned char>(base + offset);
}

int TolvikClientInherit1::ReadMotion(const MotionRegister& r, unsigned mask, unsigned offset) {
    const bool four = FourSensor();
    // ReadFieldOn shifts the field down to bit 0, so zone bits 0x0500 read as 5.
    const int value = ReadFieldOn(four ? kPage6 : kPage3, MotionRegisterOf(r, offset, four), mask);
    // After a page-6 access the camera goes back to page 3, where single-sensor models stay.
    if (four) SetPage(kPage3);
    return value;
}

void TolvikClientInherit1::WriteMotion(const MotionRegister& r, unsigned mask, unsigned value, unsigned offset) {
    const bool four = camera->multisensor;
    const int page = four ? kPage6 : kPage3;
    const unsigned char reg = MotionRegisterOf(r, offset, four);
    // A whole-register write skips the read that WriteFieldOn needs to keep the other bits.
    if (mask == kWholeRegister)
        WriteRegisterOn(page, reg, value);
    else
        WriteFieldOn(page, reg, mask, value);
    if (four) SetPage(kPage3);
}

void TolvikClientInherit1::SetMdEnabled(int v) {
    RequireOneOf({0, 1}, v, "must be 0 or 1");
    WriteMotion(kMdControl, kMdEnabledMask, static_cast<unsigned>(v));
}

int TolvikClientInherit1::GetMdEnabled() { return ReadMotion(kMdControl, kMdEnabledMask); }

void TolvikClientInherit1::SetMdDevice(int v) {
    RequireOneOf({0, 1}, v, "must be 0 or 1");
    WriteMotion(kMdControl, kMdDeviceMask, static_cast<unsigned>(v));
}

// The device bit answers in place: 0 or 2.
int TolvikClientInherit1::GetMdDevice() { return ReadMotion(kMdControl, kMdDeviceMask) << 1; }

void TolvikClientInherit1::SetMdLevelThresh(int v) {
    RequireInRange(1, 255, v, "1 <= x <= 255");
    WriteMotion(kMdLevel, kLowByte, static_cast<unsigned>(v));
}

int TolvikClientInherit1::GetMdLevelThresh() { return ReadMotion(kMdLevel, kLowByte); }

void TolvikClientInherit1::SetMdCountSensitivity(int v) {
    RequireInRange(1, 64, v, "1 <= x <= 64");
    WriteMotion(kMdCount, kLowByte, static_cast<unsigned>(v));
}

int TolvikClientInherit1::GetMdCountSensitivity() { return ReadMotion(kMdCount, kLowByte); }

void TolvikClientInherit1::SetMdZoneSize(int v) {
    RequireInRange(1, 15, v, "1 <= x <= 15");
    // The detail must stay within the zone's square.
    if (v * v < GetMdDetail()) SetMdDetail(v * v);
    // The detail is lowered before the zone is written, so SetMdDetail still checks it against the
    // old zone: detail 50 with new zone 7 becomes 49.
    WriteMotion(kMdCount, kZoneMask, static_cast<unsigned>(v));
}

int TolvikClientInherit1::GetMdZoneSize() { return ReadMotion(kMdCount, kZoneMask); }

void TolvikClientInherit1::SetMdTopSensitivity(int v) {
    RequireInRange(0, 64, v, "0 <= x <= 64");
    WriteMotion(kMdLevel, kHighByte, static_cast<unsigned>(v));
}

int TolvikClientInherit1::GetMdTopSensitivity() { return ReadMotion(kMdLevel, kHighByte); }

void TolvikClientInherit1::SetMdDetail(int v) {
    const int zone = GetMdZoneSize();
    // The bound uses the zone read from the camera now, so a zone of 3 allows 0..9; raise the zone
    // first when raising both.
    RequireInRange(0, zone * zone, v, "0 <= cpMD_DETAIL <= cpMD_ZONE_SIZE * cpMD_ZONE_SIZE");
    WriteMotion(kMdControl, kHighByte, static_cast<unsigned>(v));
}

int TolvikClientInherit1::GetMdDetail() { return ReadMotion(kMdControl, kHighByte); }

// The camera holds each matrix byte with its bits reversed; callers see their own bit order both ways.
void TolvikClientInherit1::SetMdMatrix(const MdMatrix& matrix) {
    // Register i takes byte 2i low and 2i+1 high, each reversed: bytes 0x01 and 0x03 give 0x80 +
    // 256 x 0xC0 = 0xC080.
    for (unsigned i = 0; i < 4; ++i)
        WriteMotion(kMdMatrix, kWholeRegister, ReverseBits(matrix[2 * i]) + 256u * ReverseBits(matrix[2 * i + 1]), i);
}

TolvikClientInherit1::MdMatrix TolvikClientInherit1::GetMdMatrix() {
    // Also refreshes the mdMatrix member with the caller-order bytes before returning a copy.
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned value = static_cast<unsigned>(ReadMotion(kMdMatrix, kWholeRegister, i));
        mdMatrix[2 * i] = ReverseBits(static_cast<std::uint8_t>(value & kLowByte));
        mdMatrix[2 * i + 1] = ReverseBits(static_cast<std::uint8_t>(value >> 8));
    }
    MdMatrix matrix;
    std::copy(std::begin(mdMatrix), std::end(mdMatrix), matrix.begin());
    return matrix;
}

// ---- Sensor selection and the per-sensor bits ----

void TolvikClientInherit1::SetSensor(int v) {
    RequireInRange(1, 4, v, "1 <= x <= 4");
    // Stored only, with nothing sent to the camera; motion registers, sensor bits and bandwidth
    // use this index, so select the sensor before them.
    sensorIndex = v - 1;
}

int TolvikClientInherit1::GetSensor() { return sensorIndex + 1; }

void TolvikClientInherit1::SetSensorBit(unsigned char reg, int v) {
    const unsigned mask = static_cast<unsigned>(SensorMask(sensorIndex));
    // Read-modify-write on page 3: any nonzero v sets the selected sensor's mask bits and zero
    // clears them, leaving other sensors' bits as they were.
    WriteFlagOn(kPage3, reg, mask, v != 0);
}

int TolvikClientInherit1::GetSensorBit(unsigned char reg) {
    const int mask = SensorMask(sensorIndex);
    // Returns the masked bits in place rather than 0 or 1.
    return ReadRegisterOn(kPage3, reg) & mask;
}

void TolvikClientInherit1::SetSensorBit208(int v) { SetSensorBit(208, v); }
int TolvikClientInherit1::GetSensorBit208() { return GetSensorBit(208); }
void TolvikClientInherit1::SetSensorBit209(int v) { SetSensorBit(209, v); }
int TolvikClientInherit1::GetSensorBit209() { return GetSensorBit(209); }
void TolvikClientInherit1::SetSensorBit210(int v) { SetSensorBit(210, v); }
int TolvikClientInherit1::GetSensorBit210() { return GetSensorBit(210); }
void TolvikClientInherit1::SetSensorBit211(int v) { SetSensorBit(211, v); }
int TolvikClientInherit1::GetSensorBit211() { return GetSensorBit(211); }

// Returns the stored member without any camera access.
int TolvikClientInherit1::GetSensorTrailerFlag() { return trailerFlag; }

// Writes the whole register, so every other bit of register 240 becomes zero, while the getter
// looks only at bit 0.
void TolvikClientInherit1::SetReg240Flag(int v) { WriteRegisterOn(kPage3, kReg240, v ? 1 : 0); }
int TolvikClientInherit1::GetReg240Flag() { return ReadRegisterOn(kPage3, kReg240) & 1; }

// ---- Mini-camera bits ----

void TolvikClientInherit1::SetMiniBit(unsigned mask, int v) {
    // Checked before any register access, so a camera without the flag sees no page change.
    if (!camera->miniCamera) throw ETLNotSupported(kMiniOnly);
    WriteFlagOn(kPage3, kMiniBits, mask, v != 0);
}

int TolvikClientInherit1::GetMiniBit(unsigned mask) {
    if (!camera->miniCamera) throw ETLNotSupported(kMiniOnly);
    return ReadRegisterOn(kPage3, kMiniBits) & static_cast<int>(mask);
}

void TolvikClientInherit1::SetMiniBit0(int v) { SetMiniBit(0x01, v); }
int TolvikClientInherit1::GetMiniBit0() { return GetMiniBit(0x01); }
void TolvikClientInherit1::SetMiniBit7(int v) { SetMiniBit(0x80, v); }
int TolvikClientInherit1::GetMiniBit7() { return GetMiniBit(0x80); }
void TolvikClientInherit1::SetMiniBit1(int v) { SetMiniBit(0x02, v); }
int TolvikClientInherit1::GetMiniBit1() { return GetMiniBit(0x02); }
void TolvikClientInherit1::SetMiniBit4(int v) { SetMiniBit(0x10, v); }
int TolvikClientInherit1::GetMiniBit4() { return GetMiniBit(0x10); }
void TolvikClientInherit1::SetMiniBit5(int v) { SetMiniBit(0x20, v); }
int TolvikClientInherit1::GetMiniBit5() { return GetMiniBit(0x20); }
// Both bits in place: 0, 0x10, 0x20 or 0x30.
int TolvikClientInherit1::GetMiniBits45() { return GetMiniBit(0x30); }

// ---- Transfer settings ----

void TolvikClientInherit1::SetRequestedBlockSize(int v) {
    // The check runs before the firmware reduction, so a size other than 1450 or 2904 throws on
    // every model.
    RequireOneOf({kBlockSizeSmall, kBlockSizeLarge}, v, "requested_block_size must be 1450 or 2904");
    // Older 5830 firmware cannot take the large block.
    if ((camera->model == 5830 || camera->model == 5835) && camera->version < kLargeBlock5830Firmware)
        v = kBlockSizeSmall;
    // The possibly reduced size is kept and passed to the pool, so the getter can return 1450
    // after 2904 was requested.
    blockSize = static_cast<unsigned>(v);
    pool->SetBlockSize(blockSize);
}

int TolvikClientInherit1::GetRequestedBlockSize() { return static_cast<int>(blockSize); }

// Setter and getter both follow the four-sensor resolution mode, so a value reads back from where it was written.
unsigned char TolvikClientInherit1::BandwidthRegister() const {
    // With sensorIndex 2, full mode uses register 98 and half mode register 102, both on page 6.
    if (multisensorResolution == imFULL) return SensorRegister(kBandwidthFull);
    if (multisensorResolution == imHALF) return SensorRegister(kBandwidthHalf);
    // Any other mode throws before a register is touched.
    throw ETLCameraUnknown("cpRESOLUTION is unknown");
}

void TolvikClientInherit1::SetBandwidth(int v) {
    // 65000 stays below the 0xFFFF limit that WriteRegisterOn applies.
    RequireInRange(0, 65000, v, "0 <= x <= 65000");
    WriteRegisterOn(kPage6, BandwidthRegister(), v);
    SetPage(kPage3);
}

int TolvikClientInherit1::GetBandwidth() {
    const int value = ReadRegisterOn(kPage6, BandwidthRegister());
    // Back to page 3, as in the motion accessors.
    SetPage(kPage3);
    return value;
}
