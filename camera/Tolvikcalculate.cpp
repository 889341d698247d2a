#include "camera/Tolvikcalculate.h"

namespace {

// Up to this firmware the cameras fix their levels: full resolution 3, half and zoom 5.
constexpr unsigned kFixedLevelsFirmware = 192;
constexpr int kFixedFullLevel = 3;
constexpr int kFixedHalfLevel = 5;
constexpr int kFixedZoomLevel = 5;

struct DefaultSize {
    unsigned models[2];
    int width;
    int height;
};

// The picture size a model starts with while none is set; other models keep what they have.
constexpr DefaultSize kDefaultSizes[] = {
    {{4700, 4705}, 1280, 1024}, {{2000, 2000}, 1520, 1144}, {{6200, 6205}, 1600, 1200},
    {{5800, 5805}, 1920, 1200}, {{7300, 7305}, 2560, 1600},
};

}  // namespace

TolvikCalculate::TolvikCalculate(int context, const TolvikTransferFactory& factory)
    : TolvikClientInherit1(context, factory), jpegQuality(std::make_unique<Quality>())
{
}

TolvikCalculate::~TolvikCalculate() = default;

void TolvikCalculate::OnCameraChanged()
{
    jpegQuality->SetVersion(*camera);
    if (GetVersion() <= kFixedLevelsFirmware) {
        jpegQuality->SetQuality(imFULL, kFixedFullLevel);
        jpegQuality->SetQuality(imHALF, kFixedHalfLevel);
        jpegQuality->SetQuality(imZOOM, kFixedZoomLevel);
    }
    if (width == 0 || height == 0) {
        for (const DefaultSize& d : kDefaultSizes) {
            if (camera->model == d.models[0] || camera->model == d.models[1]) {
                width = d.width;
                height = d.height;
            }
        }
    }
    const int w = GetSensorWidth();
    const int h = GetSensorHeight();
    if (w < width)
        width = w;
    if (h < height)
        height = h;
}
