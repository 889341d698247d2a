// TFormVersion: the "Version" window with the executable's file version.
#pragma once

#include <QDialog>

class QLabel;

class TFormVersion : public QDialog {
    Q_OBJECT

public:
    TFormVersion();

    // Shows the main window's file version, when the executable has one.
    void FormCreate();

    QLabel* TntLabel1 = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
