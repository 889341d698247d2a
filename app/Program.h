// The program entry's body on its application object: the windows, their end by SIGINT or SIGTERM, the message loop.
#pragma once

#include <functional>

class QApplication;

// Wires SIGINT and SIGTERM to close the main window through its normal close, makes and shows the windows, runs
// `shown`, then the message loop until the application ends, and destroys the windows. An exception is shown by the
// application's exception display. Returns the program's exit code.
int RunProgram(QApplication& application, const std::function<void()>& shown = {});
