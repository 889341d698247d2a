// The program as its entry runs it, with the window system's own dialogs: "Find Cameras" is clicked once its window
// shows (again while it lists fewer cameras than the second argument names); a third argument then opens a modal box or
// starts a job: "about" the "Version" window, "file" the firmware job's file dialog, "question" the close question over
// that dialog, "stream" a firmware job on every listed camera, the first one typed, with the file fwupdate_5800.txt of
// the data folder chosen in the dialog. Once the search is done and the mode is in place (the box open, or the file
// chosen), the number of listed cameras goes as one byte to the descriptor named by the first argument; the
// program then runs until it ends (SIGTERM, SIGINT).
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>

#include "app/Forms.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "foundation/Datafolder.h"
#include "tests/app/SearchAgain.h"

namespace {

// What is done once the job's file dialog is open.
enum class AtTheDialog { kWait, kCloseTheWindow, kChooseTheFirmware };

struct Mode {
    const char* name;
    QAction* TTntForm1::*opens;
    AtTheDialog atTheDialog;  // kCloseTheWindow: the job's close question opens over the dialog
    const char* box;          // the class of the modal box whose opening puts the mode in place
};

const Mode kModes[] = {
    {"about", &TTntForm1::About1, AtTheDialog::kWait, "TFormVersion"},
    {"file", &TTntForm1::Firmware1, AtTheDialog::kWait, "QFileDialog"},
    {"question", &TTntForm1::Firmware1, AtTheDialog::kCloseTheWindow, "QMessageBox"},
    {"stream", &TTntForm1::Firmware1, AtTheDialog::kChooseTheFirmware, "QFileDialog"},
};

constexpr int kLookMs = 10;
constexpr char kFirmwareFile[] = "fwupdate_5800.txt";

void Report(int ready) {
    const char rows = static_cast<char>(TntForm1->TntListView1->topLevelItemCount());
    static_cast<void>(write(ready, &rows, 1));
    close(ready);
}

// Every row ticked; the first one's address typed, by its selection as a user makes it.
void TickEveryCamera() {
    QTreeWidget& list = *TntForm1->TntListView1;
    list.topLevelItem(0)->setSelected(true);
    for (int row = 0; row < list.topLevelItemCount(); ++row) list.topLevelItem(row)->setCheckState(0, Qt::Checked);
}

// Types the file's path into the dialog's name box, as a user does: selectFile leaves the box empty while it has the
// focus, and until the dialog has read its folder in the background it then accepts nothing. The job goes on in the
// dialog's caller once this returns: the report does not wait for its window messages.
void ChooseTheFirmware(QFileDialog& dialog) {
    const QString path = QString::fromLocal8Bit((EnsureDataFolder() + kFirmwareFile).c_str());
    if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit"))
        name->setText(path);
    else
        dialog.selectFile(path);
    QTimer::singleShot(0, &dialog, &QDialog::accept);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const int ready = std::atoi(argv[1]);
    const int cameras = std::atoi(argv[2]);
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (argc == 4 && std::strcmp(argv[3], m.name) == 0) mode = &m;
    if (argc == 4 && mode == nullptr) return 2;
    QApplication application(argc, argv);
    // Looks for the mode's box while the job or the box runs its own loop.
    QTimer look;
    look.setInterval(kLookMs);
    bool closing = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (open == nullptr) return;
        if (mode->atTheDialog == AtTheDialog::kCloseTheWindow && !closing && open->inherits("QFileDialog")) {
            closing = true;
            // The close asks and waits for the answer: it runs outside this timer, which must go on looking.
            QTimer::singleShot(0, TntForm1, [] { TntForm1->close(); });
        } else if (open->inherits(mode->box)) {
            look.stop();
            if (mode->atTheDialog == AtTheDialog::kChooseTheFirmware)
                ChooseTheFirmware(*static_cast<QFileDialog*>(open));
            Report(ready);
        }
    });
    return RunProgram(application, [&] {
        SearchUntil(*TntForm1, [&] { return TntForm1->TntListView1->topLevelItemCount() >= cameras; });
        if (mode == nullptr) return Report(ready);
        if (mode->atTheDialog == AtTheDialog::kChooseTheFirmware) TickEveryCamera();
        look.start();
        QTimer::singleShot(0, TntForm1, [mode] { (TntForm1->*mode->opens)->trigger(); });
    });
}
