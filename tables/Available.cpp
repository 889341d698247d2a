// Contents of the parameter availability table: rows by model, by firmware version and by capability code.
#include <initializer_list>

#include "camera/Tolviktables.h"

namespace {

// A closed range of parameter numbers; a single number is a range of one.
struct Span {
    unsigned first;
    unsigned last;
    Span(unsigned only) : first(only), last(only) {}
    Span(unsigned from, unsigned to) : first(from), last(to) {}
};

void Add(TolvikAvailable::Row& row, std::initializer_list<Span> spans) {
    for (const Span& span : spans)
        for (unsigned p = span.first; p <= span.last; ++p) row[static_cast<CAMERA_PARAMETER>(p)] = true;
}

TolvikAvailable::Row With(TolvikAvailable::Row row, std::initializer_list<Span> spans) {
    Add(row, spans);
    return row;
}

void FillModels(TolvikAvailable::ByModel& byModel) {
    Add(byModel[2000], {{0, 13}, 31, 32, 53, 60, 61, {65, 70}, 73});

    byModel[6200] = With(byModel[2000], {{14, 30}, {37, 42}, {44, 52}, {62, 64}});
    byModel[4700] = byModel[6200];
    byModel[5800] = byModel[6200];
    byModel[7300] = byModel[6200];

    // The H.264 models are their plain model plus cpH264.
    byModel[4705] = With(byModel[4700], {cpH264});
    byModel[5805] = With(byModel[5800], {cpH264});
    byModel[6205] = With(byModel[6200], {cpH264});
    byModel[7305] = With(byModel[7300], {cpH264});

    byModel[5830] = With(byModel[2000], {{21, 23}, 29, 30, {33, 36}, {43, 52}, 62});
    byModel[5835] = With(byModel[5830], {cpH264, cpBANDWIDTH});

    // Four-sensor models have per-sensor bits but no requested image width and height.
    TolvikAvailable::Row fourSensor = With(byModel[6200], {{54, 59}});
    fourSensor.erase(cpWIDTH);
    fourSensor.erase(cpHEIGHT);
    byModel[9460] = fourSensor;
    byModel[9680] = byModel[9460];
    byModel[9465] = With(byModel[9460], {cpH264, cpBANDWIDTH});
    byModel[9685] = With(byModel[9680], {cpH264, cpBANDWIDTH});
}

void FillVersions(TolvikAvailable::ByKeyDescending& byVersion) {
    Add(byVersion[0], {{0, 8}, 13, {21, 23}, {29, 36}, 43, {53, 62}, {65, 72}});
    byVersion[40820] = With(byVersion[0], {{9, 12}});
    byVersion[50217] = With(byVersion[40820], {{14, 20}});
    byVersion[52024] = With(byVersion[50217], {{24, 28}});
    byVersion[52108] = With(byVersion[52024], {{37, 42}});
    byVersion[52109] = With(byVersion[52108], {44});
    byVersion[61215] = With(byVersion[52109], {{45, 52}});
    byVersion[61705] = With(byVersion[61215], {63, 64});
    byVersion[64001] = With(byVersion[61705], {73});
}

void FillCapabilities(TolvikAvailable::ByKeyDescending& byCapability) {
    Add(byCapability[0], {{0, 36}, {43, 73}});
    byCapability[5] = With(byCapability[0], {{37, 42}});
}

}  // namespace

TolvikAvailable::TolvikAvailable() {
    FillModels(byModel);
    FillVersions(byVersion);
    FillCapabilities(byCapability);
}
