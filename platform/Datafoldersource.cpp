#include "platform/Datafoldersource.h"

#include <cstdlib>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string CommonAppDataFolder() {
    // A relative XDG_DATA_HOME is to be ignored, as the base-directory rules say.
    const std::string xdg = Environment("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = Environment("HOME");
    if (!home.empty()) return home + (home.back() == '/' ? "" : "/") + ".local/share";
    return {};
}

std::string CurrentDriveRoot() { return "/"; }
