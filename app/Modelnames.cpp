// The model display names of the brands and the brand chosen from the executable's company name.
#include "app/Modelnames.h"

#include <span>

#include "app/Unit1.h"

BrandNames ModelNames;
BrandNames ModelNamesAI;
BrandNames ModelNamesDN;
AnsiString BrandKey;

namespace {

constexpr char kMakerBrand[] = "TL";
constexpr char kBrandPxt[] = "PXT";
// Searched in this order; the first found in the company name is the brand.
constexpr const char* kOtherBrands[] = {kBrandPxt, "HL", "MIRTEL"};

struct Names {
    CAMERA_MODEL model;
    const char* plain;
    const char* autoIris;
    const char* dayNight;
};

constexpr Names kMakerNames[] = {
    {4700, "KX4700M", "KX4700AI", "KX4700DN"}, {6200, "KX6200M", "KX6200AI", "KX6200DN"},
    {5800, "KX5800M", "KX5800AI", "KX5800DN"}, {7300, "KX7300M", "KX7300AI", "KX7300DN"},
    {5830, "KX5830M", nullptr, "KX5830DN"},    {9680, "KX9680", nullptr, nullptr},
    {9460, "KX9460", nullptr, nullptr},        {4705, "KX4705", "KX4705AI", "KX4705DN"},
    {6205, "KX6205", "KX6205AI", "KX6205DN"},  {5805, "KX5805", "KX5805AI", "KX5805DN"},
    {7305, "KX7305", "KX7305AI", "KX7305DN"},  {9685, "KX9685", nullptr, nullptr},
    {9465, "KX9465", nullptr, nullptr},        {5835, "KX5835", nullptr, nullptr},
};

constexpr Names kPxtNames[] = {
    {4700, "KQ4", "KQ4A", nullptr},    {6200, "KQ5", "KQ5A", nullptr},     {5800, "KQ6", "KQ6A", nullptr},
    {7300, "KQ7", "KQ7A", nullptr},    {5830, "KQ6-DN", nullptr, nullptr}, {9680, "KQ9P", nullptr, nullptr},
    {9460, "KQ9D", nullptr, nullptr},  {4705, "KQ4DN", nullptr, "KQ4DN"},  {6205, "KQ5DN", nullptr, "KQ5DN"},
    {5805, "KQ6DN", nullptr, "KQ6DN"}, {7305, "KQ7DN", nullptr, "KQ7DN"},
};

void Fill(const AnsiString& brand, std::span<const Names> names) {
    for (const Names& n : names) {
        if (n.plain) ModelNames[brand][n.model] = n.plain;
        if (n.autoIris) ModelNamesAI[brand][n.model] = n.autoIris;
        if (n.dayNight) ModelNamesDN[brand][n.model] = n.dayNight;
    }
}

// Empty when the table has no entry under the brand and model; never inserts.
AnsiString Lookup(const BrandNames& table, const AnsiString& brand, unsigned model) {
    const auto names = table.find(brand);
    if (names == table.end()) return {};
    const auto name = names->second.find(static_cast<CAMERA_MODEL>(model));
    // A record's model is 32 bits wide: a number beyond the 16-bit keys has no name.
    return name == names->second.end() || name->first != model ? AnsiString() : name->second;
}

}  // namespace

void TTntForm1::BuildModelNames() {
    BrandKey = kMakerBrand;
    const AnsiString name = VersionInfo.Name();
    if (name != kMakerBrand) {
        for (const char* brand : kOtherBrands) {
            if (name.find(brand) != AnsiString::npos) {
                BrandKey = brand;
                break;
            }
        }
    }
    Fill(kMakerBrand, kMakerNames);
    Fill(kBrandPxt, kPxtNames);
}

AnsiString TTntForm1::ModelDisplayName(unsigned model, int autoIris, int dayNight) const {
    const BrandNames& table = dayNight != 0 ? ModelNamesDN : autoIris != 0 ? ModelNamesAI : ModelNames;
    const AnsiString name = Lookup(table, BrandKey, model);
    return name.empty() ? Lookup(ModelNames, kMakerBrand, model) : name;
}
