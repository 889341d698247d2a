// The folder the program keeps its files in, with a trailing "/".
#pragma once

#include "foundation/Sysutils.h"

// "Kelmora" below the common data folder, or /Drassel/Kelmora/ when there is none. Creates nothing.
AnsiString GetDataFolder();
// GetDataFolder, created with its missing parents when it does not exist; a failure shows at the first file use.
AnsiString EnsureDataFolder();
