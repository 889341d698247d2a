// TTntForm2: the "Warning" window, shown beside the main window while a camera must keep its power.
#pragma once

#include <QWidget>

class QLabel;

class TTntForm2 : public QWidget {
    Q_OBJECT

public:
    TTntForm2();

    QLabel* TntPanel1 = nullptr;  // its caption is the warning text
};
