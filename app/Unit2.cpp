/*
 * Builds the fixed-size warning window: bold magenta text on dark blue, filled edge to edge by one
 * centred plain-text label.
 */
#include "app/Unit2.h"

#include <QLabel>
#include <QVBoxLayout>

// Only a title bar is asked for, so the window offers no close, minimise or maximise buttons.
TTntForm2::TTntForm2() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TntForm2");
    setWindowTitle("Warning");
    QFont bold("MS Sans Serif", 8);
    bold.setBold(true);
    setFont(bold);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(51, 61, 96));
    colours.setColor(QPalette::WindowText, QColor(255, 0, 255));
    setPalette(colours);
    setAutoFillBackground(true);
    TntPanel1 = new QLabel(this);
    TntPanel1->setObjectName("TntPanel1");
    TntPanel1->setTextFormat(Qt::PlainText);
    TntPanel1->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TntPanel1);
    setFixedSize(321, 40);
    move(192, 107);
}
