// The program as its entry runs it, with "Find Cameras" clicked once its window shows (again while it lists none).
// Writes the number of listed cameras as one byte to the descriptor named by its argument, then runs until the
// program ends (SIGTERM, SIGINT).
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <cstdlib>

#include "app/Forms.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "tests/app/ScriptedDialogs.h"
#include "tests/app/SearchAgain.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int ready = std::atoi(argv[1]);
    QApplication application(argc, argv);
    ScriptedDialogs dialogs;  // nothing modal may wait for a user who is not there
    const ScopedDialogs scoped(dialogs);
    return RunProgram(application, [ready] {
        SearchUntil(*TntForm1, [] { return TntForm1->TntListView1->topLevelItemCount() != 0; });
        const char rows = static_cast<char>(TntForm1->TntListView1->topLevelItemCount());
        static_cast<void>(write(ready, &rows, 1));
        close(ready);
    });
}
