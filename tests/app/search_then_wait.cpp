// The program as its entry runs it, with the window system's own dialogs: "Find Cameras" is clicked once its window
// shows (again while it lists none); a second argument then opens a modal box: "about" the "Version" window, "file" the
// firmware job's file dialog, "question" the close question over that dialog. Once the search is done and the box is
// open, the number of listed cameras goes as one byte to the descriptor named by the first argument; the program then
// runs until it ends (SIGTERM, SIGINT).
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>

#include "app/Forms.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "tests/app/SearchAgain.h"

namespace {

struct Mode {
    const char* name;
    QAction* TTntForm1::*opens;
    bool closeOverTheDialog;  // once the file dialog is open, the window is closed: the job's close question opens
    const char* box;          // the class of the modal box that is open once the mode is in place
};

const Mode kModes[] = {
    {"about", &TTntForm1::About1, false, "TFormVersion"},
    {"file", &TTntForm1::Firmware1, false, "QFileDialog"},
    {"question", &TTntForm1::Firmware1, true, "QMessageBox"},
};

constexpr int kLookMs = 10;

void Report(int ready) {
    const char rows = static_cast<char>(TntForm1->TntListView1->topLevelItemCount());
    static_cast<void>(write(ready, &rows, 1));
    close(ready);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const int ready = std::atoi(argv[1]);
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (argc == 3 && std::strcmp(argv[2], m.name) == 0) mode = &m;
    if (argc == 3 && mode == nullptr) return 2;
    QApplication application(argc, argv);
    // Looks for the mode's box while the job or the box runs its own loop.
    QTimer look;
    look.setInterval(kLookMs);
    bool closing = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (open == nullptr) return;
        if (mode->closeOverTheDialog && !closing && open->inherits("QFileDialog")) {
            closing = true;
            // The close asks and waits for the answer: it runs outside this timer, which must go on looking.
            QTimer::singleShot(0, TntForm1, [] { TntForm1->close(); });
        } else if (open->inherits(mode->box)) {
            look.stop();
            Report(ready);
        }
    });
    return RunProgram(application, [&] {
        SearchUntil(*TntForm1, [] { return TntForm1->TntListView1->topLevelItemCount() != 0; });
        if (mode == nullptr) return Report(ready);
        look.start();
        QTimer::singleShot(0, TntForm1, [mode] { (TntForm1->*mode->opens)->trigger(); });
    });
}
