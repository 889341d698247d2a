// The program entry: the three windows and the message loop; SIGINT and SIGTERM close the main window.
#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include "app/Forms.h"
#include "app/Unit1.h"
#include "discovery/Terminationsignals.h"
#include "foundation/Exception.h"

namespace {

// Qt's platform plugin aborts without a display; say what is needed instead.
bool HasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

void RunWindows(QApplication& application) {
    CreateWindows();
    TntForm1->show();
    application.exec();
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
    TerminationSignals termination;
    QSocketNotifier notifier(termination.Fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&termination] {
        termination.Take();
        if (TntForm1 != nullptr) TntForm1->TerminateRequested();
    });
    try {
        RunWindows(application);
    } catch (const Exception& e) {
        ShowApplicationException(QString::fromLocal8Bit(e.Message().c_str()));
    } catch (...) {
        ShowApplicationException(QString());
    }
    DestroyWindows();
    return 0;
}
