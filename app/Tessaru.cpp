// The program entry: the application object and the program's windows and message loop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/Program.h"

namespace {

// Qt's platform plugin aborts without a display; say what is needed instead.
bool HasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "Tessaru needs a graphical display; without one, run it under a virtual display: "
                     "xvfb-run %s (Debian package xvfb)\n",
                     argv[0]);
        return 1;
    }
    QApplication application(argc, argv);
    return RunProgram(application);
}
