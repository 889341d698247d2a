// The model display names: per brand, the names of the plain, auto-iris and day/night cameras.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/Sysutils.h"

using CAMERA_MODEL = uint16_t;
using MAP_MODEL_STRING = std::map<CAMERA_MODEL, AnsiString>;
using BrandNames = std::map<AnsiString, MAP_MODEL_STRING>;

extern BrandNames ModelNames;
extern BrandNames ModelNamesAI;
extern BrandNames ModelNamesDN;
// The brand whose names are shown.
extern AnsiString BrandKey;
