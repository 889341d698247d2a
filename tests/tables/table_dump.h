// Text dumps of the static tables, in map order, in the layout the golden files are typed in.
#pragma once

#include <string>

std::string DumpAvailable();
std::string DumpLightingCoefs();
std::string DumpSensorSizeMax();
std::string DumpLightingConformity();
std::string DumpDefault();
std::string DumpAllTables();

// The text of a golden file beside the tests.
std::string ReadGolden(const std::string& name);
