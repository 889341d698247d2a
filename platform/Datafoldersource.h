// Where the system keeps the data shared by programs, in place of the "Common AppData" folder.
#pragma once

#include <string>

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither can be read.
std::string CommonAppDataFolder();
// The root of the current folder's file system, with its trailing separator.
std::string CurrentDriveRoot();
