// Contents of the lighting coefficient table: (numerator, overhead) per frequency, model and page 3 register.
#include "camera/Tolviktables.h"

namespace {

struct CoefLine {
    uint32_t model;
    uint32_t reg;
    int32_t numerator50;
    int32_t numerator60;
    int32_t overhead;
};

// Both frequencies share registers and overheads; only the numerator differs.
const CoefLine kCoefLines[] = {
    {4700, 4, 550000, 458333, 332}, {4705, 4, 550000, 458333, 332},
    {6200, 4, 550000, 458333, 332}, {6205, 4, 550000, 458333, 332},
    {5800, 4, 550000, 458333, 398}, {5805, 4, 550000, 458333, 398},
    {7300, 4, 685385, 571154, 674}, {7305, 4, 685385, 571154, 674},
    {9460, 5, 550000, 458333, 332}, {9465, 5, 550000, 458333, 332},
    {5830, 4, 550000, 458333, 414}, {5830, kLightingRegisterBw, 550000, 458333, 267},
    {5835, 4, 550000, 458333, 414}, {5835, kLightingRegisterBw, 550000, 458333, 267},
};

}  // namespace

TolvikLightingCoefs::TolvikLightingCoefs() {
    for (const CoefLine& line : kCoefLines) {
        const auto reg = static_cast<uint8_t>(line.reg);
        (*this)[kHzIndex50][line.model][reg] = {line.numerator50, line.overhead};
        (*this)[kHzIndex60][line.model][reg] = {line.numerator60, line.overhead};
    }
}
