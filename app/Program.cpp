/*
 * Runs the windows under a SIGINT and SIGTERM watch: a signal read from the notifier's descriptor
 * asks the main window to close, and an exception from creation or the loop is shown.
 */
#include "app/Program.h"

#include <QApplication>
#include <QSocketNotifier>

#include "app/Forms.h"
#include "app/Unit1.h"
#include "discovery/Terminationsignals.h"
#include "foundation/Exception.h"

int RunProgram(QApplication& application, const std::function<void()>& shown) {
    // Wired for the windows' whole life: a signal during their destruction must not cut it short.
    TerminationSignals termination;
    QSocketNotifier notifier(termination.Fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&termination] {
        termination.Take();
        if (TntForm1 != nullptr) TntForm1->TerminateRequested();
    });
    try {
        CreateWindows();
        TntForm1->show();
        if (shown) shown();
        application.exec();
    } catch (const Exception& e) {
        ShowApplicationException(QString::fromLocal8Bit(e.Message().c_str()));
    } catch (...) {
        ShowApplicationException(QString());
    }
    // Reached after a normal end and after a caught exception; the exit code is 0 either way.
    DestroyWindows();
    return 0;
}
