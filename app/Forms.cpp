#include "app/Forms.h"

#include <QCoreApplication>

#include "app/FormVersionUnit.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "foundation/Exception.h"

TTntForm1* TntForm1 = nullptr;
TTntForm2* TntForm2 = nullptr;
TFormVersion* FormVersion = nullptr;

void ShowApplicationException(const QString& message) {
    CurrentDialogs().Ask({nullptr, QCoreApplication::applicationName(), message, Dialogs::Icon::Error, Dialogs::Ok});
}

void CreateWindows() {
    TntForm1 = new TTntForm1();
    // An error of the creation event is shown; the window stays, with the steps after the error left undone.
    TntForm1->Handle([] { TntForm1->TntFormCreate(); });
    TntForm2 = new TTntForm2();
    FormVersion = new TFormVersion();
    FormVersion->FormCreate();
}

void DestroyWindows() {
    delete FormVersion;
    FormVersion = nullptr;
    delete TntForm2;
    TntForm2 = nullptr;
    delete TntForm1;
    TntForm1 = nullptr;
}
