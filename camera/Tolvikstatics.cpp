#include "camera/Tolvikstatics.h"

#include <optional>

#include "camera/Tolvikquality.h"
#include "camera/Tolviktables.h"
#include "foundation/Gstring.h"
#include "network/Gidtftpclient.h"

namespace {

TolvikStaticsObserver observer = nullptr;

void Tell(const char* name, bool built) {
    if (observer != nullptr) observer(name, built);
}

// One static table: empty until start-up builds it, empty again after exit.
template <class T>
class StaticTable {
public:
    void Build(const char* name) {
        if (value_) return;
        value_.emplace();
        Tell(name, true);
    }
    void Destroy(const char* name) {
        if (!value_) return;
        value_.reset();
        Tell(name, false);
    }
    const T& Get() {
        // A static object of another module may ask before this module's start-up has run.
        if (!value_) TolvikclientInitStatics();
        return *value_;
    }

private:
    std::optional<T> value_;
};

StaticTable<TolvikLightingConformity> conformity;
StaticTable<TolvikLightingCoefs> lightingCoefs;
StaticTable<TolvikAvailable> available;
StaticTable<TolvikSensorSizeMax> sensorSizes;
StaticTable<TolvikDefault> defaults;

struct Step {
    const char* name;
    void (*build)(const char* name);
    void (*destroy)(const char* name);
};

template <class T, StaticTable<T>& table>
constexpr Step TableStep(const char* name) {
    return {name, [](const char* n) { table.Build(n); }, [](const char* n) { table.Destroy(n); }};
}

// A cell pool of the foundation lives until the process ends, past every static; building it here only makes
// sure it exists before the tables and transfers allocate from it.
template <bool& built, void (*touch)()>
constexpr Step PoolStep(const char* name) {
    return {name,
            [](const char* n) {
                if (built) return;
                touch();
                built = true;
                Tell(n, true);
            },
            [](const char* n) {
                if (!built) return;
                built = false;
                Tell(n, false);
            }};
}

bool stringPoolBuilt = false;
bool blockNodePoolBuilt = false;

void TouchStringPool() { gallocator_static<char>::Pool(); }

// The block map's node type is the map's own; one node taken and given back builds its pool.
void TouchBlockNodePool() {
    GIdTFTPClient::BlockMap map;
    map[0] = 0;
}

StaticTable<TolvikQuality::Conformity> qualityScales;

// The order of building; exit walks it backwards.
const Step kSteps[] = {
    PoolStep<stringPoolBuilt, TouchStringPool>("Pool_Static<char>"),
    TableStep<TolvikLightingConformity, conformity>("LightingConformity"),
    TableStep<TolvikLightingCoefs, lightingCoefs>("LightingCoefs"),
    TableStep<TolvikAvailable, available>("Available"),
    TableStep<TolvikSensorSizeMax, sensorSizes>("SensorSizeMax"),
    TableStep<TolvikDefault, defaults>("Default"),
    TableStep<TolvikQuality::Conformity, qualityScales>("Quality::Conformity"),
    PoolStep<blockNodePoolBuilt, TouchBlockNodePool>("Pool_Static<BlockNode>"),
};

// Builds the statics before main and destroys them after it returns.
struct ModuleLifetime {
    ModuleLifetime() { TolvikclientInitStatics(); }
    ~ModuleLifetime() { TolvikclientFreeStatics(); }
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};

ModuleLifetime moduleLifetime;

}  // namespace

void TolvikclientInitStatics() {
    for (const Step& step : kSteps) step.build(step.name);
}

void TolvikclientFreeStatics() {
    for (auto step = std::rbegin(kSteps); step != std::rend(kSteps); ++step) step->destroy(step->name);
}

void SetTolvikStaticsObserver(TolvikStaticsObserver newObserver) { observer = newObserver; }

const TolvikAvailable& TolvikAvailable::Table() { return available.Get(); }

const TolvikLightingCoefs& TolvikLightingCoefs::Table() { return lightingCoefs.Get(); }

const TolvikSensorSizeMax& TolvikSensorSizeMax::Table() { return sensorSizes.Get(); }

const TolvikLightingConformity& TolvikLightingConformity::Table() { return conformity.Get(); }

const TolvikDefault& TolvikDefault::Table() { return defaults.Get(); }

const TolvikQuality::Conformity& TolvikQuality::Conformity::Table() { return qualityScales.Get(); }
