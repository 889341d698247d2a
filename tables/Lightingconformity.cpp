// Contents of the lighting conformity table: a register value per frequency, model and page 3 register.
#include "camera/Tolviktables.h"

namespace {

// One register value keyed by frequency index, model and page 3 register; the register is held
// wide here and narrowed when stored.
struct ConformityEntry {
    int32_t hzIndex;
    uint32_t model;
    uint32_t reg;
    uint32_t value;
};

// Every model has a 50 Hz and a 60 Hz line, only 5830 and 5835 carry two registers (4 and
// kLightingRegisterBw), and no key repeats. Each 60 Hz value is close to five sixths of its 50 Hz
// one, as 341 and 284.
const ConformityEntry kEntries[] = {
    {kHzIndex50, 4700, 4, 341},
    {kHzIndex60, 4700, 4, 284},
    {kHzIndex50, 4705, 4, 341},
    {kHzIndex60, 4705, 4, 284},
    {kHzIndex50, 2000, 4, 270},
    {kHzIndex60, 2000, 4, 225},
    {kHzIndex50, 6200, 4, 285},
    {kHzIndex60, 6200, 4, 237},
    {kHzIndex50, 6205, 4, 285},
    {kHzIndex60, 6205, 4, 237},
    {kHzIndex50, 5800, 4, 238},
    {kHzIndex60, 5800, 4, 199},
    {kHzIndex50, 5805, 4, 238},
    {kHzIndex60, 5805, 4, 199},
    {kHzIndex50, 7300, 4, 251},
    {kHzIndex60, 7300, 4, 209},
    {kHzIndex50, 7305, 4, 251},
    {kHzIndex60, 7305, 4, 209},
    {kHzIndex50, 9680, 5, 272},
    {kHzIndex60, 9680, 5, 227},
    {kHzIndex50, 9685, 5, 272},
    {kHzIndex60, 9685, 5, 227},
    {kHzIndex50, 9460, 5, 272},
    {kHzIndex60, 9460, 5, 227},
    {kHzIndex50, 9465, 5, 272},
    {kHzIndex60, 9465, 5, 227},
    {kHzIndex50, 5830, kLightingRegisterBw, 355},
    {kHzIndex50, 5830, 4, 235},
    {kHzIndex60, 5830, kLightingRegisterBw, 296},
    {kHzIndex60, 5830, 4, 196},
    {kHzIndex50, 5835, kLightingRegisterBw, 355},
    {kHzIndex50, 5835, 4, 235},
    {kHzIndex60, 5835, kLightingRegisterBw, 296},
    {kHzIndex60, 5835, 4, 196},
};

}  // namespace

TolvikLightingConformity::TolvikLightingConformity() {
    // Entries are stored in array order; since no key repeats the order does not matter, though a
    // repeated key would keep its last value.
    for (const ConformityEntry& entry : kEntries)
        (*this)[entry.hzIndex][entry.model][static_cast<uint8_t>(entry.reg)] = entry.value;
}
