// The sensor, black-white and image windows: getters, setters that fit a window to its maximum and grid,
// and the fitting routines.
#include <array>
#include <optional>

#include "camera/Tolvikparams.h"
#include "foundation/Gutil.h"

namespace {

constexpr int kSettingsPage = 3;
constexpr int kOldSensorPage = 4;  // sensor size of single-sensor firmware before kSensorSizeOnSettingsPage
// Single-sensor cameras with a firmware version below this number keep the sensor size on page 4,
// with the offset below; see OldSensorSize.
constexpr unsigned kSensorSizeOnSettingsPage = 51617;
// A width of 640 is stored as 647: the getters subtract the offset and the setter adds it.
constexpr int kOldSensorSizeOffset = 7;  // the old registers hold the size plus 7
constexpr unsigned char kOldSensorWidthRegister = 4;
constexpr unsigned char kOldSensorHeightRegister = 3;

// Single-sensor sensor window, plain values.
constexpr unsigned char kSensorLeftRegister = 70;
constexpr unsigned char kSensorTopRegister = 71;
constexpr unsigned char kSensorWidthRegister = 72;
constexpr unsigned char kSensorHeightRegister = 73;
// Black-white window, plain values.
constexpr unsigned char kBwLeftRegister = 81;
constexpr unsigned char kBwTopRegister = 82;
constexpr unsigned char kBwWidthRegister = 83;
constexpr unsigned char kBwHeightRegister = 84;
// Single-sensor image window: left, top, right edge, bottom edge.
constexpr unsigned char kImageLeftRegister = 103;
constexpr unsigned char kImageTopRegister = 104;
constexpr unsigned char kImageRightRegister = 105;
constexpr unsigned char kImageBottomRegister = 106;

// The smallest window size; a position may go no further than the maximum minus this, so a window
// of this size still fits.
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
constexpr unsigned kBwMaximumModel = 4700;  // the black-white window is limited by this model's sensor

// Four-sensor window registers (shared by the sensors) by resolution mode, indexed by WindowEdge:
// left, right edge, top, bottom edge.
using EdgeRegisters = std::array<unsigned char, 4>;
constexpr EdgeRegisters kFourSensorFull{212, 213, 214, 215};
constexpr EdgeRegisters kFourSensorHalf{216, 217, 218, 219};  // in half units
// Each zoom edge register is followed by one register per sensor: sensor index 2 puts the right
// edge on 226.
constexpr EdgeRegisters kFourSensorZoom{220, 224, 228, 232};  // plus the sensor index
// Listed in WindowEdge order, so the image registers 103 to 106 are reordered as left, right, top,
// bottom.
constexpr EdgeRegisters kSingleSensorImage{kImageLeftRegister, kImageRightRegister, kImageTopRegister,
                                           kImageBottomRegister};

}  // namespace

// ---- fitting ----

void TolvikClientInherit1::FitWindowPositionFirst(int max, int positionStep, int sizeStep, int& position, int& size) {
    // The position is rounded first and the size is cut to what remains. With max 1010, steps of
    // 32, position 640 and size 400, the size becomes 370, rounds up to 384, would end at 1024 and
    // so drops one step to 352. The sums are taken in 64 bits, so a large position plus size
    // cannot overflow int.
    position = RoundToNearestMultiple(position, positionStep);
    if (std::int64_t(position) + size > max) size = max - position;
    size = RoundToNearestMultiple(size, sizeStep);
    if (std::int64_t(position) + size > max) size -= sizeStep;
}

void TolvikClientInherit1::FitWindowSizeFirst(int max, int positionStep, int sizeStep, int& position, int& size) {
    // With max 1024, size step 16 and position step 2, a size of 1003 rounds to 1008; position 30
    // would end at 1038, so it moves to 16 and stays there after rounding.
    size = RoundToNearestMultiple(size, sizeStep);
    // Rounding up must not take the window past the sensor: above the largest size, round down instead.
    if (size > max) size = max / sizeStep * sizeStep;
    if (std::int64_t(position) + size > max) position = max - size;
    position = RoundToNearestMultiple(position, positionStep);
    // A position that rounding pushed past max minus size steps back by one position step.
    if (std::int64_t(position) + size > max) position -= positionStep;
}

// ---- sensor window ----

bool TolvikClientInherit1::OldSensorSize() { return !FourSensor() && GetVersion() < kSensorSizeOnSettingsPage; }

int TolvikClientInherit1::GetSensorLeft() {
    if (!FourSensor()) return ReadRegisterOn(kSettingsPage, kSensorLeftRegister);
    // Half-resolution registers hold half values, so the read is doubled back to sensor pixels.
    if (multisensorResolution == imHALF) return 2 * ReadRegisterOn(kSettingsPage, kFourSensorHalf[edgeLeft]);
    return ReadRegisterOn(kSettingsPage, kFourSensorFull[edgeLeft]);
}

int TolvikClientInherit1::GetSensorTop() {
    if (!FourSensor()) return ReadRegisterOn(kSettingsPage, kSensorTopRegister);
    if (multisensorResolution == imHALF) return 2 * ReadRegisterOn(kSettingsPage, kFourSensorHalf[edgeTop]);
    return ReadRegisterOn(kSettingsPage, kFourSensorFull[edgeTop]);
}

int TolvikClientInherit1::GetSensorWidth() {
    // The old-size test comes first and implies a single-sensor camera, so such a camera never
    // reaches the four-sensor branch.
    if (OldSensorSize()) return ReadRegisterOn(kOldSensorPage, kOldSensorWidthRegister) - kOldSensorSizeOffset;
    // Four-sensor cameras store the right edge, not the width. In half mode, a left register of 50
    // and a right register of 370 give 740 − 100 = 640.
    if (FourSensor()) {
        const int left = GetSensorLeft();
        if (multisensorResolution == imHALF)
            return 2 * ReadRegisterOn(kSettingsPage, kFourSensorHalf[edgeRight]) - left;
        return ReadRegisterOn(kSettingsPage, kFourSensorFull[edgeRight]) - left;
    }
    return ReadRegisterOn(kSettingsPage, kSensorWidthRegister);
}

int TolvikClientInherit1::GetSensorHeight() {
    if (OldSensorSize()) return ReadRegisterOn(kOldSensorPage, kOldSensorHeightRegister) - kOldSensorSizeOffset;
    if (FourSensor()) {
        // The height is the bottom edge minus the top, doubled in half mode like the width.
        const int top = GetSensorTop();
        if (multisensorResolution == imHALF)
            return 2 * ReadRegisterOn(kSettingsPage, kFourSensorHalf[edgeBottom]) - top;
        return ReadRegisterOn(kSettingsPage, kFourSensorFull[edgeBottom]) - top;
    }
    return ReadRegisterOn(kSettingsPage, kSensorHeightRegister);
}

// The black-white window registers hold plain values on every camera type.
int TolvikClientInherit1::GetBwLeft() { return ReadRegisterOn(kSettingsPage, kBwLeftRegister); }
int TolvikClientInherit1::GetBwTop() { return ReadRegisterOn(kSettingsPage, kBwTopRegister); }
int TolvikClientInherit1::GetBwWidth() { return ReadRegisterOn(kSettingsPage, kBwWidthRegister); }
int TolvikClientInherit1::GetBwHeight() { return ReadRegisterOn(kSettingsPage, kBwHeightRegister); }

// The four-sensor sensor window is kept as edges; `origin` is the left or top the edge counts from.
void TolvikClientInherit1::WriteFourSensorEdge(WindowEdge edge, std::int64_t origin, int value) {
    // Half mode stores (origin + value) / 2 with integer division, so an odd sum loses a unit:
    // origin 100 and width 641 store 370, which reads back as 640.
    if (multisensorResolution == imHALF)
        WriteRegisterOn(kSettingsPage, kFourSensorHalf[edge], (origin + value) / 2);
    else
        WriteRegisterOn(kSettingsPage, kFourSensorFull[edge], origin + value);
}

// Writes one coordinate to the camera and then to its cache field. The origin only matters for a
// four-sensor width or height; when it is absent, the current left or top is read from the camera.
void TolvikClientInherit1::WriteWindowCoordinate(CAMERA_PARAMETER p, int v, std::optional<int> origin) {
    switch (p) {
        case cpSENSOR_LEFT:
            if (FourSensor())
                WriteFourSensorEdge(edgeLeft, 0, v);
            else
                WriteRegisterOn(kSettingsPage, kSensorLeftRegister, v);
            // The cache follows every write, so CachedWindowCoordinate returns what was last sent.
            sensorLeft = v;
            return;
        case cpSENSOR_TOP:
            if (FourSensor())
                WriteFourSensorEdge(edgeTop, 0, v);
            else
                WriteRegisterOn(kSettingsPage, kSensorTopRegister, v);
            sensorTop = v;
            return;
        case cpSENSOR_WIDTH:
            // Old firmware keeps the size on page 4, stored with the offset added in 64 bits.
            if (OldSensorSize())
                WriteRegisterOn(kOldSensorPage, kOldSensorWidthRegister, std::int64_t(v) + kOldSensorSizeOffset);
            else if (FourSensor())
                WriteFourSensorEdge(edgeRight, origin ? *origin : GetSensorLeft(), v);
            else
                WriteRegisterOn(kSettingsPage, kSensorWidthRegister, v);
            sensorWidth = v;
            // The width is cached before SetLighting runs with the current lighting value; the
            // black-white width keeps the same order.
            SetLighting(lighting);
            return;
        case cpSENSOR_HEIGHT:
            if (OldSensorSize())
                WriteRegisterOn(kOldSensorPage, kOldSensorHeightRegister, std::int64_t(v) + kOldSensorSizeOffset);
            else if (FourSensor())
                WriteFourSensorEdge(edgeBottom, origin ? *origin : GetSensorTop(), v);
            else
                WriteRegisterOn(kSettingsPage, kSensorHeightRegister, v);
            sensorHeight = v;
            return;
        case cpBW_LEFT:
            WriteRegisterOn(kSettingsPage, kBwLeftRegister, v);
            bwLeft = v;
            return;
        case cpBW_TOP:
            WriteRegisterOn(kSettingsPage, kBwTopRegister, v);
            bwTop = v;
            return;
        case cpBW_WIDTH:
            WriteRegisterOn(kSettingsPage, kBwWidthRegister, v);
            bwWidth = v;
            SetLighting(lighting);
            return;
        case cpBW_HEIGHT:
            WriteRegisterOn(kSettingsPage, kBwHeightRegister, v);
            bwHeight = v;
            return;
        default:
            // Image window coordinates and every other parameter are refused here and in the two
            // switches below.
            throw ETLParameterUnknown("not a window coordinate");
    }
}

// Returns a reference into the cached fields, so callers get the last value sent without asking
// the camera.
int& TolvikClientInherit1::CachedWindowCoordinate(CAMERA_PARAMETER p) {
    switch (p) {
        case cpSENSOR_LEFT:
            return sensorLeft;
        case cpSENSOR_TOP:
            return sensorTop;
        case cpSENSOR_WIDTH:
            return sensorWidth;
        case cpSENSOR_HEIGHT:
            return sensorHeight;
        case cpBW_LEFT:
            return bwLeft;
        case cpBW_TOP:
            return bwTop;
        case cpBW_WIDTH:
            return bwWidth;
        case cpBW_HEIGHT:
            return bwHeight;
        default:
            throw ETLParameterUnknown("not a window coordinate");
    }
}

// Reads the camera, not the cache, through the getters above.
int TolvikClientInherit1::ReadWindowCoordinate(CAMERA_PARAMETER p) {
    switch (p) {
        case cpSENSOR_LEFT:
            return GetSensorLeft();
        case cpSENSOR_TOP:
            return GetSensorTop();
        case cpSENSOR_WIDTH:
            return GetSensorWidth();
        case cpSENSOR_HEIGHT:
            return GetSensorHeight();
        case cpBW_LEFT:
            return GetBwLeft();
        case cpBW_TOP:
            return GetBwTop();
        case cpBW_WIDTH:
            return GetBwWidth();
        case cpBW_HEIGHT:
            return GetBwHeight();
        default:
            throw ETLParameterUnknown("not a window coordinate");
    }
}

// How one coordinate of the sensor or black-white window is checked and fitted.
struct TolvikClientInherit1::WindowRule {
    CAMERA_PARAMETER self;
    // The other coordinate on the same axis (left with width, top with height); the fit may change
    // it.
    CAMERA_PARAMETER partner;
    bool position;    // a left or top (fitted position first); else a width or height (size first)
    bool horizontal;  // limited by the largest width; else by the largest height
    bool blackWhite;  // limited by the black-white maximum model; else by the camera's own
    // The grids of the position and of the size; text is the message for an out-of-range value.
    int positionStep;
    int sizeStep;
    const char* text;
};

// For the black-white window, builds a camera of the fixed model at version 0 and looks up that
// model's largest width or height.
int TolvikClientInherit1::WindowMaximum(const WindowRule& rule) {
    const Camera model = rule.blackWhite ? Camera::ForModel(kBwMaximumModel, 0) : *camera;
    return static_cast<int>(rule.horizontal ? SensorSizeMax::MaxWidth(model) : SensorSizeMax::MaxHeight(model));
}

void TolvikClientInherit1::SetWindowCoordinate(const WindowRule& rule, int v) {
    // The range is checked before any fit: with a maximum width of 1280, the bounds passed are 0
    // and 960 for a left, and 320 and 1280 for a width.
    const std::int64_t max = WindowMaximum(rule);
    const int minSize = rule.horizontal ? kMinWidth : kMinHeight;
    if (rule.position)
        RequireInRange(0, max - minSize, v, rule.text);
    else
        RequireInRange(minSize, max, v, rule.text);

    // The partner starts from the cache and is replaced by the camera's value when the camera
    // supports it. asFound keeps that value so the code can later tell whether the fit changed it.
    int partner = CachedWindowCoordinate(rule.partner);
    const bool partnerInCamera = Available::IsSupported(rule.partner, GetCamera());
    if (partnerInCamera) partner = ReadWindowCoordinate(rule.partner);
    const int asFound = partner;

    const int fitMax = WindowMaximum(rule);
    // A position is fitted with the partner as its size, and a size with the partner as its
    // position. With max 1280, left 900 and width 400, the left rounds to 896 and the width is cut
    // to 384, so the width follows.
    if (rule.position)
        FitWindowPositionFirst(fitMax, rule.positionStep, rule.sizeStep, v, partner);
    else
        FitWindowSizeFirst(fitMax, rule.positionStep, rule.sizeStep, partner, v);

    // The partner follows when the fit moved it away from the cache, or from what the camera holds:
    // a stale cache must not leave the camera's window past the sensor.
    const bool partnerFollows = (CachedWindowCoordinate(rule.partner) != partner || asFound != partner) &&
                                Available::IsSupported(rule.partner, GetCamera());
    // An edge register counts from the position the window will have, not the one it had.
    const std::optional<int> origin = partnerInCamera ? std::optional<int>(partner) : std::nullopt;
    // The self coordinate is written first, so a partner width or height written after it has its
    // edge register counted from the new left or top read back from the camera.
    WriteWindowCoordinate(rule.self, v, rule.position ? std::nullopt : origin);
    if (partnerFollows) WriteWindowCoordinate(rule.partner, partner, std::nullopt);
}

// The sensor left and width keep to a grid of 32 for both position and size.
void TolvikClientInherit1::SetSensorLeft(int v) {
    static constexpr WindowRule rule{
        cpSENSOR_LEFT, cpSENSOR_WIDTH, true, true, false, 32, 32, "left ordinate out of range"};
    SetWindowCoordinate(rule, v);
}

void TolvikClientInherit1::SetSensorTop(int v) {
    static constexpr WindowRule rule{
        cpSENSOR_TOP, cpSENSOR_HEIGHT, true, false, false, 2, 16, "top ordinate out of range"};
    SetWindowCoordinate(rule, v);
}

void TolvikClientInherit1::SetSensorWidth(int v) {
    static constexpr WindowRule rule{cpSENSOR_WIDTH, cpSENSOR_LEFT, false, true, false, 32, 32, "width out of range"};
    SetWindowCoordinate(rule, v);
}

void TolvikClientInherit1::SetSensorHeight(int v) {
    // The sensor height keeps to a grid of 8, where the other heights keep to 16.
    static constexpr WindowRule rule{cpSENSOR_HEIGHT, cpSENSOR_TOP, false, false, false, 2, 8, "height out of range"};
    SetWindowCoordinate(rule, v);
}

// The black-white setters use the same grids as the sensor ones but take their maximum from the
// fixed model.
void TolvikClientInherit1::SetBwLeft(int v) {
    static constexpr WindowRule rule{cpBW_LEFT, cpBW_WIDTH, true, true,
                                     true,      32,         32,   "left balck-white ordinate out of range"};
    SetWindowCoordinate(rule, v);
}

void TolvikClientInherit1::SetBwTop(int v) {
    static constexpr WindowRule rule{cpBW_TOP, cpBW_HEIGHT, true, false, true, 2, 16, "top ordinate out of range"};
    SetWindowCoordinate(rule, v);
}

void TolvikClientInherit1::SetBwWidth(int v) {
    static constexpr WindowRule rule{cpBW_WIDTH, cpBW_LEFT, false, true, true, 32, 32, "width out of range"};
    SetWindowCoordinate(rule, v);
}

void TolvikClientInherit1::SetBwHeight(int v) {
    static constexpr WindowRule rule{cpBW_HEIGHT, cpBW_TOP, false, false, true, 2, 16, "height out of range"};
    SetWindowCoordinate(rule, v);
}

// ---- image window ----

// The four-sensor image window register of an edge in the current resolution mode; none in another mode.
std::optional<unsigned char> TolvikClientInherit1::FourSensorImageRegister(WindowEdge edge) const {
    // Zoom mode picks the register of the current sensor; any other mode value yields nothing.
    switch (multisensorResolution) {
        case imFULL:
            return kFourSensorFull[edge];
        case imHALF:
            return kFourSensorHalf[edge];
        case imZOOM:
            return static_cast<unsigned char>(kFourSensorZoom[edge] + sensorIndex);
        default:
            return std::nullopt;
    }
}

int TolvikClientInherit1::ReadImageEdge(WindowEdge edge) {
    if (!FourSensor()) return ReadRegisterOn(kSettingsPage, kSingleSensorImage[edge]);
    const std::optional<unsigned char> reg = FourSensorImageRegister(edge);
    // A four-sensor camera in an unknown resolution mode raises ETLParameterUnknown instead of
    // returning a value.
    if (!reg) throw ETLParameterUnknown("bad multisensor_resolution");
    return ReadRegisterOn(kSettingsPage, *reg);
}

int TolvikClientInherit1::GetWindowLeft() { return ReadImageEdge(edgeLeft); }
int TolvikClientInherit1::GetWindowTop() { return ReadImageEdge(edgeTop); }

int TolvikClientInherit1::GetWindowWidth() {
    // The width is the right edge minus the left, each read from the camera: edges of 740 and 100
    // give 640.
    const int right = ReadImageEdge(edgeRight);
    return right - GetWindowLeft();
}

int TolvikClientInherit1::GetWindowHeight() {
    const int bottom = ReadImageEdge(edgeBottom);
    return bottom - GetWindowTop();
}

// How one coordinate of the image window is checked and fitted (single-sensor models).
struct TolvikClientInherit1::ImageRule {
    bool position;  // a left or top; else a width or height
    bool horizontal;
    // The same grids as the sensor setters, except that the image height keeps to 16.
    int positionStep;
    int sizeStep;
    const char* text;
};

void TolvikClientInherit1::SetImageCoordinate(const ImageRule& rule, int v) {
    const WindowEdge positionEdge = rule.horizontal ? edgeLeft : edgeTop;
    const WindowEdge sizeEdge = rule.horizontal ? edgeRight : edgeBottom;
    // Multisensor cameras get a raw register write: a position as given, or a size added to the
    // current left or top edge.
    if (camera->multisensor) {
        // No check and no fit: the register of the resolution mode, nothing in another mode.
        const std::optional<unsigned char> reg = FourSensorImageRegister(rule.position ? positionEdge : sizeEdge);
        // In a resolution mode without image registers the call does nothing.
        if (!reg) return;
        const std::int64_t origin = rule.position ? 0 : ReadImageEdge(positionEdge);
        WriteRegisterOn(kSettingsPage, *reg, origin + v);
        return;
    }
    // The image window is limited by the current sensor window, read from the camera, not by the
    // model's largest sensor.
    const std::int64_t max = rule.horizontal ? GetSensorWidth() : GetSensorHeight();
    const int minSize = rule.horizontal ? kMinWidth : kMinHeight;
    int& cachedSize = rule.horizontal ? imageWidth : imageHeight;
    const unsigned char positionReg = kSingleSensorImage[positionEdge];
    const unsigned char edgeReg = kSingleSensorImage[sizeEdge];
    if (rule.position) {
        // Setting a position keeps the current image size, fits both, writes the position and then
        // the edge as the size plus the position read back.
        int size = rule.horizontal ? GetWindowWidth() : GetWindowHeight();
        RequireInRange(0, max - minSize, v, rule.text);
        FitWindowPositionFirst(static_cast<int>(max), rule.positionStep, rule.sizeStep, v, size);
        WriteRegisterOn(kSettingsPage, positionReg, v);
        WriteRegisterOn(kSettingsPage, edgeReg, std::int64_t(size) + ReadImageEdge(positionEdge));
        // cachedSize gets the fitted size, which can be smaller than before when the position
        // moved right.
        cachedSize = size;
    } else {
        int position = ReadImageEdge(positionEdge);
        RequireInRange(minSize, max, v, rule.text);
        // With a sensor width of 640, left 100 and a new width of 600, the width rounds to 608;
        // 100 + 608 passes 640, so the left moves to 32 and the edge becomes 640.
        FitWindowSizeFirst(static_cast<int>(max), rule.positionStep, rule.sizeStep, position, v);
        // The edge counts from the fitted position, which follows right after.
        WriteRegisterOn(kSettingsPage, edgeReg, std::int64_t(v) + position);
        cachedSize = v;
        WriteRegisterOn(kSettingsPage, positionReg, position);
    }
}

// The image left and width keep to a grid of 32.
void TolvikClientInherit1::SetWindowLeft(int v) {
    static constexpr ImageRule rule{true, true, 32, 32, "left ordinate out of range"};
    SetImageCoordinate(rule, v);
}

void TolvikClientInherit1::SetWindowTop(int v) {
    static constexpr ImageRule rule{true, false, 2, 16, "top ordinate out of range"};
    SetImageCoordinate(rule, v);
}

void TolvikClientInherit1::SetWindowWidth(int v) {
    static constexpr ImageRule rule{false, true, 32, 32, "width out of range"};
    SetImageCoordinate(rule, v);
}

// The image height keeps to a grid of 16, unlike the sensor height's 8.
void TolvikClientInherit1::SetWindowHeight(int v) {
    static constexpr ImageRule rule{false, false, 2, 16, "height out of range"};
    SetImageCoordinate(rule, v);
}
