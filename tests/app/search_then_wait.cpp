// The program as its entry runs it, with "Find Cameras" clicked once its window shows. Writes the number of listed
// cameras as one byte to the descriptor named by its argument, then runs until the program ends (SIGTERM, SIGINT).
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "app/Forms.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "tests/app/ScriptedDialogs.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int ready = std::atoi(argv[1]);
    QApplication application(argc, argv);
    ScriptedDialogs dialogs;  // nothing modal may wait for a user who is not there
    const ScopedDialogs scoped(dialogs);
    return RunProgram(application, [ready] {
        TntForm1->EditTimeout->setText("100");
        QTest::mouseClick(TntForm1->TntButton4, Qt::LeftButton);
        const char rows = static_cast<char>(TntForm1->TntListView1->topLevelItemCount());
        static_cast<void>(write(ready, &rows, 1));
        close(ready);
    });
}
