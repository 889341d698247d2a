/*
 * Answers queries on the per-model tables: whether a camera supports a parameter, which lighting
 * row fits a frequency and model, the lighting formula, and a model's largest sensor size. Each
 * lookup uses find or lower_bound on const maps, so a miss gives false, null or an exception and
 * never adds an entry.
 */
#include "camera/Tolviktables.h"

#include "camera/Tolvikexception.h"

namespace {

// The row of a descending-keyed map with the greatest key not above the value, or null.
const TolvikAvailable::Row* RowAtOrBelow(const TolvikAvailable::ByKeyDescending& rows, uint32_t value) {
    // With keys 300, 200 and 100 kept in descending order, a value of 250 lands on 200, while 50
    // runs past the end and gives null.
    const auto it = rows.lower_bound(value);
    return it == rows.end() ? nullptr : &it->second;
}

bool Holds(const TolvikAvailable::Row* row, CAMERA_PARAMETER p) {
    if (row == nullptr) return false;
    const auto it = row->find(p);
    // A parameter missing from the row and one stored as false both count as unsupported.
    return it != row->end() && it->second;
}

}  // namespace

bool TolvikAvailable::Supports(CAMERA_PARAMETER p, const TolvikCamera& c) const {
    const auto model = byModel.find(c.model);
    if (model == byModel.end() || !Holds(&model->second, p)) return false;
    if (!Holds(RowAtOrBelow(byVersion, c.version), p)) return false;
    return Holds(RowAtOrBelow(byCapability, c.capabilityCode), p);
}

const LightingRow* TolvikLightingCoefs::FindRow(int32_t hzIndex, uint32_t model) const {
    const auto index = find(hzIndex);
    if (index == end()) return nullptr;
    const auto row = index->second.find(model);
    return row == index->second.end() ? nullptr : &row->second;
}

int32_t TolvikLightingCoefs::Compute(const LightingPair& coefs, int32_t x) {
    const double quotient = static_cast<double>(coefs.first) / static_cast<double>(coefs.second + x);
    // Adding 0.5 before truncating rounds the quotient: 100 / (3 + 5) = 12.5 becomes 13.
    return static_cast<int32_t>(quotient + 0.5);
}

const std::pair<uint32_t, uint32_t>& TolvikSensorSizeMax::SizeOf(const TolvikCamera& c) const {
    const auto it = sizes.find(c.model);
    if (it == sizes.end()) throw ETLCameraUnknown("");
    return it->second;
}
