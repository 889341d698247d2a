// Contents of the parameter default table. Held as data only: nothing reads it.
#include "camera/Tolviktables.h"

// Writes 25 defaults through the table's own subscript operator, each parameter key once, so no
// line overrides another.
TolvikDefault::TolvikDefault() {
    TolvikDefault& table = *this;
    table[cpGAMMA] = 60;
    table[cpBRIGHTNESS] = 5;
    table[cpAUTO_EXPOSITION] = 1;
    table[cpSHARPNESS] = 100;
    table[cpSATURATION] = 2;
    table[cpBLUE] = 0;
    table[cpRED] = 0;
    table[cpREG38_MODE] = 0;
    table[cpLIGHTING] = 50;
    table[cpLOW_LIGHT_MODE] = 2;
    table[cpQUALITY_FULL] = 1;
    table[cpQUALITY_HALF] = 1;
    table[cpQUALITY_ZOOM] = 1;
    table[cpCLIENT_VALUE] = 0;
    table[cpROLL] = 0;
    table[cpIRIS_ENABLED] = 0;
    table[cpIRIS_SPEED] = 64;
    table[cpIRIS_GAIN] = 160;
    // The reposition step of 5 stays above its minimum of 3, set on the next line.
    table[cpIRIS_REPOSITION_F_STOPS] = 5;
    table[cpIRIS_REPOSITION_F_STOPS_MIN] = 3;
    table[cpIRIS_REPOSITION_PERIOD] = 600;
    table[cpIRIS_REPOSITION_STABLE_PERIOD] = 1;
    table[cpDAY_NIGHT_MODE] = 0;
    table[cpDAY_NIGHT_TRIGGER_NIGHT] = 8;
    table[cpDAY_NIGHT_TRIGGER_DAY] = 2;
}
