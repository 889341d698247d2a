#include "camera/Tolvikstatics.h"

#include <optional>

#include "camera/Tolviktables.h"
#include "foundation/Gstring.h"

namespace {

TolvikStaticsObserver observer = nullptr;

void Tell(const char* name, bool built)
{
    if (observer != nullptr)
        observer(name, built);
}

// One static table: empty until start-up builds it, empty again after exit.
template <class T>
class StaticTable {
public:
    void Build(const char* name)
    {
        if (value_)
            return;
        value_.emplace();
        Tell(name, true);
    }
    void Destroy(const char* name)
    {
        if (!value_)
            return;
        value_.reset();
        Tell(name, false);
    }
    const T& Get()
    {
        // A static object of another module may ask before this module's start-up has run.
        if (!value_)
            TolvikclientInitStatics();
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
constexpr Step TableStep(const char* name)
{
    return {name, [](const char* n) { table.Build(n); }, [](const char* n) { table.Destroy(n); }};
}

bool stringPoolTouched = false;

// The order of building; exit walks it backwards.
const Step kSteps[] = {
    // The string pool lives until the process ends (foundation keeps it past every static); building it
    // first only makes sure it exists before any table allocates.
    {"Pool_Static<char>",
     [](const char* n) {
         if (stringPoolTouched)
             return;
         gallocator_static<char>::Pool();
         stringPoolTouched = true;
         Tell(n, true);
     },
     [](const char* n) {
         if (!stringPoolTouched)
             return;
         stringPoolTouched = false;
         Tell(n, false);
     }},
    TableStep<TolvikLightingConformity, conformity>("LightingConformity"),
    TableStep<TolvikLightingCoefs, lightingCoefs>("LightingCoefs"),
    TableStep<TolvikAvailable, available>("Available"),
    TableStep<TolvikSensorSizeMax, sensorSizes>("SensorSizeMax"),
    TableStep<TolvikDefault, defaults>("Default"),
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

void TolvikclientInitStatics()
{
    for (const Step& step : kSteps)
        step.build(step.name);
}

void TolvikclientFreeStatics()
{
    for (auto step = std::rbegin(kSteps); step != std::rend(kSteps); ++step)
        step->destroy(step->name);
}

void SetTolvikStaticsObserver(TolvikStaticsObserver newObserver)
{
    observer = newObserver;
}

const TolvikAvailable& TolvikAvailable::Table()
{
    return available.Get();
}

const TolvikLightingCoefs& TolvikLightingCoefs::Table()
{
    return lightingCoefs.Get();
}

const TolvikSensorSizeMax& TolvikSensorSizeMax::Table()
{
    return sensorSizes.Get();
}

const TolvikLightingConformity& TolvikLightingConformity::Table()
{
    return conformity.Get();
}

const TolvikDefault& TolvikDefault::Table()
{
    return defaults.Get();
}
